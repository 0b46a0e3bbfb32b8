#!/usr/bin/env python3
"""The Linux tray program end to end: a private X display and D-Bus session with a small
StatusNotifierWatcher, the real tray and the real helper in a scratch install directory.
The menu is read and used through the dbusmenu interface, as a desktop panel does.

usage: linux_tray_test.py <tray program> <helper> <speech worker> <assets folder>
Exit status 77 (skipped) when Xvfb, dbus-daemon or PyGObject is missing."""
import functools
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

import desktop
from desktop import BUILD_NUMBER, OUTPUT, SKIP, VERSION, PrivateDisplay, Screen, health, wait_for as wait_for_state

try:
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError):
    print("skipped: PyGObject is not installed")
    sys.exit(SKIP)
for tool in ("Xvfb", "dbus-daemon"):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(SKIP)

TRAY, HELPER, WORKER, ASSETS = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]
SHOTS = OUTPUT
HERE = os.path.dirname(os.path.abspath(__file__))
PANEL = os.path.join(HERE, "linux_panel_render.py")
# The speech worker tests' speech-dispatcher configuration: voices of its own, no sound card.
SPEECHD_FIXTURE = os.path.join(HERE, "..", "..", "src", "speech_worker", "tests", "posix", "speechd-fixture")
PORT = desktop.HELPER_PORT
TOOLTIP = "Tovik AI Sayvo v" + VERSION

DISPLAY = PrivateDisplay()


def screen():
    return Screen(":" + DISPLAY.number, SHOTS)


def diagnose(what):
    """A time-out says what the display showed: a screenshot and the visible windows."""
    return screen().diagnose(what) if DISPLAY.running() else "(no display running)"


wait_for = functools.partial(wait_for_state, diagnose=diagnose)


class SpeechDispatcher:
    """A private speech-dispatcher: its own socket in the session's folder, never the user's."""

    def __init__(self, root):
        folder = os.path.join(root, "speech-dispatcher")
        os.mkdir(folder)
        socket = os.path.join(folder, "speechd.sock")
        modules = subprocess.run(["pkg-config", "--variable=modulebindir", "speech-dispatcher"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        self.output = open(os.path.join(folder, "output.txt"), "w")
        self.process = subprocess.Popen(
            ["speech-dispatcher", "--run-single", "--config-dir", SPEECHD_FIXTURE, "--module-dir", modules,
             "--communication-method", "unix_socket", "--socket-path", socket, "--log-dir", folder,
             "--pid-file", os.path.join(folder, "speechd.pid"), "--timeout", "0"],
            env=dict(os.environ, TOVIK_SPOKEN_FILE=os.path.join(folder, "spoken.txt"), XDG_CACHE_HOME=folder),
            stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(lambda: os.path.exists(socket) or self.process.poll() is not None, 60, "speech-dispatcher's socket")
        assert self.process.poll() is None, "speech-dispatcher ended at start"
        self.address = "unix_socket:" + socket

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        self.process.wait()
        self.output.close()


class Session(desktop.ScratchInstall):
    def __init__(self):
        self.make_install("tovik-tray-linux-", TRAY, (HELPER, WORKER), os.path.join(ASSETS, "app-icon.png"))
        with open(os.path.join(self.install, "MANUAL.txt"), "w") as manual:
            manual.write("Tovik AI Sayvo v%s\n" % VERSION)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        # xdg-open stand-in: records what the tray asked to open.
        tools = os.path.join(self.root, "bin")
        os.mkdir(tools)
        self.opened = os.path.join(self.root, "opened.txt")
        with open(os.path.join(tools, "xdg-open"), "w") as opener:
            opener.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)

        DISPLAY.ensure()
        display = DISPLAY.number
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, text=True)
        self.address = self.dbus.stdout.readline().strip()
        self.env = dict(os.environ, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS=self.address,
                        XDG_RUNTIME_DIR=self.runtime, PATH=tools + ":" + os.environ.get("PATH", ""),
                        ASAN_OPTIONS="detect_leaks=0", NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.watcher = desktop.StatusNotifierWatcher(self.address)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.process = None
        self.speech_dispatcher = None

    def use_speech_dispatcher(self):
        """The tray, helper and worker of this session reach a private speech-dispatcher."""
        self.speech_dispatcher = SpeechDispatcher(self.root)
        self.env["SPEECHD_ADDRESS"] = self.speech_dispatcher.address

    def run(self, *arguments, timeout=20):
        return subprocess.run([self.tray, *arguments], env=self.env, timeout=timeout, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)

    def start(self):
        self.errors = open(os.path.join(self.root, "tray-output.txt"), "w")
        self.process = subprocess.Popen([self.tray], env=self.env, stdout=self.errors, stderr=subprocess.STDOUT)
        try:
            # The tray writes its markers, then its READY line.
            wait_for(lambda: os.path.exists(self.path("tray.pid")) and "Tray READY" in self.log(), 60,
                     "tray.pid and the tray's READY line")
        except AssertionError:
            with open(os.path.join(self.root, "tray-output.txt")) as output:
                print(output.read()[-3000:], self.log(), "DISPLAY=" + self.env.get("DISPLAY", "-"),
                      "Xvfb ended with", DISPLAY.xvfb.poll(), DISPLAY.said(), file=sys.stderr)
            raise

    def call(self, service, path, interface, method, signature, arguments, reply):
        result = self.bus.call_sync(service, path, interface, method,
                                    GLib.Variant(signature, arguments) if signature else None,
                                    GLib.VariantType(reply) if reply else None, 0, 5000, None)
        return result.unpack() if result is not None else None

    def item(self):
        sender, name = wait_for(self.watcher.newest, 15, "the item's registration")
        path = name if name.startswith("/") else "/StatusNotifierItem"
        service = sender if name.startswith("/") else name
        return service, path

    def item_properties(self):
        service, path = self.item()
        return service, self.call(service, path, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                                  ("org.kde.StatusNotifierItem",), "(a{sv})")[0]

    def menu(self):
        service, properties = self.item_properties()
        revision, layout = self.call(service, properties["Menu"], "com.canonical.dbusmenu", "GetLayout", "(iias)",
                                     (0, -1, []), "(u(ia{sv}av))")
        return service, properties["Menu"], layout

    def click(self, label):
        # The menu is rebuilt when what it shows changes, and its item ids with it: a click
        # on an id that has just gone is answered with an error, as a panel's would be.
        for attempt in range(5):
            service, menu_path, layout = self.menu()
            node = find(layout, label)
            assert node is not None, f"no menu item {label!r}"
            try:
                self.call(service, menu_path, "com.canonical.dbusmenu", "Event", "(isvu)",
                          (node[0], "clicked", GLib.Variant("i", 0), int(time.time())), None)
                return
            except GLib.Error:
                time.sleep(0.2)
        raise AssertionError(f"could not click {label!r}")

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if getattr(self, "errors", None):
            self.errors.close()
        pid_file = self.path("helper.pid")
        if os.path.exists(pid_file):
            try:
                with open(pid_file) as f:
                    os.killpg(int(f.read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        if self.speech_dispatcher:
            self.speech_dispatcher.stop()
        self.watcher.stop()
        self.dbus.kill()
        self.dbus.wait()
        self.dbus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


def xenv(session):
    return dict(os.environ, DISPLAY=session.env["DISPLAY"])


def named_windows(session):
    """Visible windows titled as the product (the control window and its message boxes)."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovik AI Sayvo$"], env=xenv(session),
                          capture_output=True, text=True).stdout.split()


def control_windows(session):
    """Visible windows of the control window's role: found by role, not by the title the boxes share."""
    found = []
    for window in named_windows(session):
        role = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], env=xenv(session), capture_output=True,
                              text=True).stdout
        if '"tovik-control"' in role:
            found.append(window)
    return found


def keys(session, window, *names):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=xenv(session), check=False, capture_output=True)
    subprocess.run(["xdotool", "key", "--delay", "150", *names], env=xenv(session), check=True)


def command_line(pid):
    with open(f"/proc/{pid}/cmdline") as f:
        return f.read().rstrip("\0").split("\0")


def label_of(node):
    return node[1].get("label", "")


def find(node, label):
    if label_of(node) == label:
        return node
    for child in node[2]:
        found = find(child, label)
        if found is not None:
            return found
    return None


def children(node):
    return [c for c in node[2] if c[1].get("visible", True)]


def checked(node):
    return [label_of(c) for c in children(node) if c[1].get("toggle-state", 0) == 1]


class LinuxTrayTest(unittest.TestCase):

    @classmethod
    def tearDownClass(cls):
        DISPLAY.stop()

    def setUp(self):
        # Another test run on this machine may hold the port for a while; a test that skipped
        # here would count as passed.
        wait_for_state(lambda: not health(), 240, f"port {PORT} to be free")
        self.session = Session()

    def tearDown(self):
        self.session.close()

    def test_tray_lifecycle_menu_and_commands(self):
        s = self.session
        s.use_speech_dispatcher()
        s.start()
        self.assertEqual(s.read("tray.ready"), "ready")
        self.assertEqual(s.read("tray.pid"), str(s.process.pid))
        self.assertIn("Controller starting version=%s build=%d" % (VERSION, BUILD_NUMBER), s.log())
        self.assertIn("Tray READY pid=%d" % s.process.pid, s.log())

        # The item as a panel sees it.
        _, properties = s.item_properties()
        self.assertEqual(properties["Title"], TOOLTIP)
        self.assertEqual(properties["IconName"], "app-icon")
        self.assertEqual(properties["IconThemePath"], s.path("assets"))
        self.assertEqual(properties["Status"], "Active")

        # The real helper, started by the tray, answers; helper.pid names it.
        wait_for(health, 40, "the helper's health answer")
        helper_pid = int(s.read("helper.pid"))
        self.assertEqual(os.readlink(f"/proc/{helper_pid}/exe"), s.path("ai_sayvo_server"))
        self.assertEqual(command_line(helper_pid)[1:], ["--port", "5055"])

        # The menu through dbusmenu. The scratch install has no speech model and no hub to
        # fetch one from, so a running helper's line names the model's state instead.
        running = ("Status: Running      v" + VERSION, "Speech model: waiting to download      v" + VERSION)

        seen = []

        def running_menu():
            _, _, layout = s.menu()
            seen.append(label_of(children(layout)[0]))
            return layout if seen[-1] in running else None
        layout = wait_for_state(running_menu, 30, "the status line to say the helper runs",
                                lambda what: "status lines seen: %r\n%s" % (sorted(set(seen)), diagnose(what)))
        top = children(layout)
        self.assertEqual([label_of(c) if c[1].get("type") != "separator" else "-" for c in top],
                         [label_of(top[0]), "Voice", "Dictation Language", "-",
                          "Check for Updates...", "Restart Sayvo", "User Manual", "-", "Uninstall Tovik AI Sayvo...",
                          "Quit Tovik AI Sayvo"])
        self.assertFalse(top[0][1].get("enabled", True), "the status line is disabled")
        voices, languages = top[1], top[2]
        # speech-dispatcher's voices, English (the stored language) first.
        self.assertEqual([label_of(v) for v in children(voices)],
                         ["System Default", "Tovik Test Alice", "Tovik Test Bernd", "Tovik Test Chloe"])
        self.assertEqual(checked(voices), ["System Default"])
        self.assertEqual(len(children(languages)), 16)
        self.assertEqual(label_of(children(languages)[0]), "Automatic detection")
        self.assertEqual(checked(languages), ["English"])

        # What a person sees: the menu as a panel shows it.
        os.makedirs(SHOTS, exist_ok=True)
        service, menu_path, _ = s.menu()
        for name, submenu in (("tray-menu-linux.png", []), ("tray-menu-languages-linux.png", ["Dictation Language"]),
                              ("tray-menu-voices-linux.png", ["Voice"])):
            shot = subprocess.run([sys.executable, PANEL, service, menu_path, os.path.join(SHOTS, name), *submenu],
                                  env=s.env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual(shot.returncode, 0, name)
        print(f"\nscreenshots of the tray menu: {SHOTS}", file=sys.stderr)

        # A second copy, as from the applications menu, hands "activate" to the running tray, which
        # shows its window (a GApplication's usual second start), and leaves at once.
        second = s.run()
        self.assertEqual(second.returncode, 0, second.stdout)
        self.assertIn("Second tray launch handed to the running tray: show window", s.log())
        if shutil.which("xdotool") and shutil.which("xprop"):
            window = wait_for(lambda: control_windows(s), 20, "the window after a second start")[0]
            keys(s, window, "Escape")
            wait_for(lambda: window not in control_windows(s), 20, "the window to hide")

        # Choosing a language writes the shared file and checks it in the menu.
        s.click("Français - French")
        wait_for(lambda: os.path.exists(s.path("language-selection.txt")), 10, "the language file")
        self.assertEqual(s.read("language-selection.txt"), "fr\n")
        wait_for(lambda: checked(children(s.menu()[2])[2]) == ["Français - French"], 10, "French to be checked")
        self.assertIn("Speech language selected: fr", s.log())
        self.assertEqual([n for n in os.listdir(s.install) if n.startswith(".tovik-")], [])

        # User Manual opens the manual that ships with the product.
        s.click("User Manual")
        wait_for(lambda: os.path.exists(s.opened), 10, "xdg-open")
        with open(s.opened) as opened:
            self.assertEqual(opened.read().strip(), s.path("MANUAL.txt"))

        # Restart: a new helper; a second Restart while it runs is refused.
        s.click("Restart Sayvo")
        s.click("Restart Sayvo")
        wait_for(lambda: "Restart completed" in s.log(), 40, "the restart")
        self.assertIn("Restart requested from tray", s.log())
        self.assertIn("Restart ignored: a helper start or restart is still running", s.log())
        wait_for(health, 10, "the restarted helper")
        self.assertNotEqual(int(s.read("helper.pid")), helper_pid)
        self.assertFalse(os.path.exists(f"/proc/{helper_pid}"), "the old helper is gone")

        # A voice: stored, and the helper restarted with it.
        voice_items = children(children(s.menu()[2])[1])
        if len(voice_items) > 1:
            name = label_of(voice_items[1])
            self.assertEqual(name, "Tovik Test Chloe", "French, chosen above, leads the voices now")
            log_before = s.log().count("Restart completed")
            s.click(name)
            wait_for(lambda: s.log().count("Restart completed") > log_before, 40, "the restart for the voice")
            self.assertEqual(s.read("voice-selection.txt"), name)
            self.assertEqual(command_line(int(s.read("helper.pid")))[1:], ["--port", "5055", "--voice", name])
            log_before = s.log().count("Restart completed")
            s.click("System Default")
            wait_for(lambda: s.log().count("Restart completed") > log_before, 40, "the restart without a voice")
            self.assertFalse(os.path.exists(s.path("voice-selection.txt")))
            self.assertEqual(command_line(int(s.read("helper.pid")))[1:], ["--port", "5055"])

        # --request-quit: the running tray stops the helper and leaves.
        helper_pid = int(s.read("helper.pid"))
        self.assertEqual(s.run("--request-quit").returncode, 0)
        self.assertEqual(s.process.wait(timeout=20), 0)
        log = s.log()
        self.assertIn("Quit requested", log)
        self.assertTrue(log.rstrip().endswith("Tray message loop ended cleanly"), log[-300:])
        self.assertFalse(health())
        self.assertFalse(os.path.exists(f"/proc/{helper_pid}/exe"))
        for marker in ("tray.ready", "tray.pid", "helper.pid"):
            self.assertFalse(os.path.exists(s.path(marker)), marker)
        self.assertEqual(s.run("--request-quit").returncode, 1)

    def test_without_icon_host_a_window_offers_the_menu(self):
        s = self.session
        for tool in ("xdotool", "xprop", "import"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} drives and shows the window; it is not installed")
        # Stock GNOME: nothing on the session bus shows StatusNotifierItems.
        s.watcher.leave()
        s.start()
        wait_for(health, 40, "the helper's health answer")
        window = wait_for(lambda: control_windows(s), 20, "the control window at first start")[0]
        self.assertIn("No StatusNotifierWatcher on the session bus: the tray icon cannot be shown", s.log())

        # Escape hides it; a second start, as from the applications menu, shows the same window again.
        keys(s, window, "Escape")
        wait_for(lambda: window not in control_windows(s), 20, "the control window to hide")
        second = s.run()
        self.assertEqual(second.returncode, 0, second.stdout + s.log())
        self.assertIn("Second tray launch handed to the running tray: show window", s.log())
        self.assertNotIn("Second normal tray launch ignored", s.log())
        wait_for(lambda: window in control_windows(s), 20, "the control window after a second start")

        os.makedirs(SHOTS, exist_ok=True)
        shot = subprocess.run(["import", "-window", window, os.path.join(SHOTS, "tray-window-linux.png")],
                              env=xenv(s), capture_output=True)
        self.assertEqual(shot.returncode, 0, shot.stderr)

        # The Dictation Language list by keyboard: Alt+D opens it on its first entry.
        keys(s, window, "alt+d")
        keys(s, window, "Down", "Down", "Down", "Down")
        subprocess.run(["import", "-window", "root", "-trim", os.path.join(SHOTS, "tray-window-languages-linux.png")],
                       env=xenv(s), capture_output=True)
        keys(s, window, "Return")
        wait_for(lambda: os.path.exists(s.path("language-selection.txt")), 10, "the language file")
        self.assertEqual(s.read("language-selection.txt"), "fr\n")

        # Restart Sayvo (Alt+R) restarts the helper; Quit (Alt+Q) ends the tray.
        helper_pid = int(s.read("helper.pid"))
        keys(s, window, "alt+r")
        try:
            wait_for(lambda: "Restart requested from tray" in s.log(), 20, "Restart Sayvo to be chosen")
            wait_for(lambda: "Restart completed" in s.log(), 90, "the restart")
        except AssertionError:
            print(s.log(), file=sys.stderr)
            raise
        self.assertNotEqual(int(s.read("helper.pid")), helper_pid)
        keys(s, window, "alt+q")
        self.assertEqual(s.process.wait(timeout=30), 0)
        self.assertIn("Quit requested", s.log())
        self.assertFalse(health())
        print(f"\nscreenshots of the control window: {SHOTS}", file=sys.stderr)

    def test_icon_host_leaving_and_the_launchers_actions(self):
        s = self.session
        for tool in ("xdotool", "xprop"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} finds the window; it is not installed")
        # An update address nothing answers: Check for Updates ends in its error box, offline.
        with open(s.path("update-url.txt"), "w") as f:
            f.write("https://127.0.0.1:9/tovik-update.json")
        s.start()
        wait_for(lambda: "StatusNotifierWatcher present" in s.log(), 20, "the watcher to be seen")
        wait_for(health, 40, "the helper's health answer")
        self.assertEqual(control_windows(s), [], "a window although the icon is shown")

        # The launcher's Restart action, from a later copy, reaches the running tray.
        helper_pid = int(s.read("helper.pid"))
        self.assertEqual(s.run("--restart-helper").returncode, 0)
        self.assertIn("Second tray launch handed to the running tray: restart helper", s.log())
        wait_for(lambda: "Restart completed" in s.log(), 40, "the restart")
        self.assertNotEqual(int(s.read("helper.pid")), helper_pid)

        # Check for Updates: the check runs in the tray and its answer is shown there (this
        # build has no update address or key, so it says updates are not set up).
        before = set(named_windows(s))
        self.assertEqual(s.run("--check-updates").returncode, 0)
        wait_for(lambda: "Update check skipped: updates are not set up for this build" in s.log(), 30,
                 "the update check")
        box = wait_for(lambda: [w for w in named_windows(s) if w not in before], 20, "the update box")[0]
        keys(s, box, "Return")
        wait_for(lambda: box not in named_windows(s), 20, "the update box to close")

        # The panel goes away: the window stands in for the icon.
        s.watcher.leave()
        wait_for(lambda: control_windows(s), 20, "the control window after the watcher left")
        self.assertIn("StatusNotifierWatcher went away", s.log())
        self.assertEqual(s.run("--request-quit").returncode, 0)
        self.assertEqual(s.process.wait(timeout=30), 0, s.log())

    def test_uninstall_from_the_menu(self):
        s = self.session
        if shutil.which("xdotool") is None:
            self.skipTest("xdotool answers the confirmation box; it is not installed")
        # The scratch folder as the installer leaves it, in the place it installs to.
        for name in ("sayvo-extension/manifest.json", "setup-url.txt", "update-url.txt"):
            os.makedirs(os.path.dirname(s.path(name)), exist_ok=True)
            with open(s.path(name), "w") as f:
                f.write("x")
        home = os.path.join(s.root, "home")
        config = os.path.join(s.root, "config")
        entries = [os.path.join(s.root, "applications", "tovik-ai-sayvo.desktop"),
                   os.path.join(config, "autostart", "tovik-ai-sayvo.desktop")]
        for path in entries + [os.path.join(home, "Tovik AI Sayvo Extension", "manifest.json")]:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("x")
        s.env.update(HOME=home, XDG_DATA_HOME=s.root, XDG_CONFIG_HOME=config)
        s.start()
        wait_for(health, 30, "the helper")
        helper_pid = int(s.read("helper.pid"))

        s.click("Uninstall Tovik AI Sayvo...")
        confirm = screen()
        confirm.answer(confirm.wait_window("Tovik AI Sayvo", 20, what="the confirmation box"), "alt+y")
        self.assertEqual(s.process.wait(timeout=60), 0)
        for path in entries + [s.install, os.path.join(home, "Tovik AI Sayvo Extension")]:
            self.assertFalse(os.path.lexists(path), path)
        self.assertFalse(os.path.exists(f"/proc/{helper_pid}/exe"), "the helper still runs")
        self.assertFalse(health())
        self.assertTrue(os.path.isdir(s.runtime), "a folder beside the install directory was removed")

    def test_request_quit_ignores_a_pid_file_naming_another_program(self):
        s = self.session
        sleeper = subprocess.Popen(["sleep", "30"])
        try:
            with open(s.path("tray.pid"), "w") as f:
                f.write(str(sleeper.pid))
            self.assertEqual(s.run("--request-quit").returncode, 1)
            self.assertIsNone(sleeper.poll())
        finally:
            sleeper.kill()
            sleeper.wait()

    def test_a_lock_that_cannot_be_taken_is_an_error_exit(self):
        s = self.session
        os.mkdir(os.path.join(s.runtime, "tovik-ai-sayvo-tray-v32.lock"))
        # Without a display the box's text goes to standard error instead of a dialog.
        s.env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
        result = s.run(timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Tovik AI Sayvo: could not open single-instance lock", result.stdout)
        self.assertIn("Single-instance check failed: could not open single-instance lock", s.log())
        self.assertNotIn("Controller starting", s.log())
        self.assertFalse(health())

    def test_without_display_the_tray_fails_and_stops_its_helper(self):
        s = self.session
        env = dict(s.env)
        del env["DISPLAY"]
        s.env = env
        result = s.run(timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Tray failure: could not open the graphical display", s.log())
        self.assertFalse(os.path.exists(s.path("tray.ready")))
        self.assertFalse(health(), "the helper it started was ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
