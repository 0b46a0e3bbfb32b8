"""What the desktop end-to-end tests share: a script's entry and its skips, waiting for a state,
the helper's health answer, a scratch install folder, the X windows of a private display found,
answered and photographed, a private Xvfb, a StatusNotifierWatcher on a session bus, and Windows
programs run under Wine.

Every wait is for the state itself (a file written, a window id gone), never for a title that the
next step may reuse: the product shows one box after another under the same title, and on an idle
machine the next one is up before a poll could see none. A wait that runs out says what was on
the screen: a screenshot and the list of visible windows, both named in the failure.

The CMake test entries (tovik_add_script_test) put this folder on PYTHONPATH and name this
build's version and the test's output folder in the environment."""
import argparse
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# The exit status that tells ctest a test was skipped (SKIP_RETURN_CODE).
SKIP = 77
HELPER_PORT = 5055
# The WM_WINDOW_ROLE of the tray's control window.
CONTROL_ROLE = "tovik-control"


def _from_test_entry(name):
    value = os.environ.get(name)
    if not value:
        raise SystemExit("%s is not set: run the test through ctest (tests/end_to_end/CMakeLists.txt)" % name)
    return value


# This build's version text ("<project(VERSION)>-<label>") and its build number (major * 1000 +
# minor * 100 + patch), as the generated build information has them.
VERSION = _from_test_entry("TOVIK_VERSION")
BUILD_NUMBER = int(_from_test_entry("TOVIK_BUILD_NUMBER"))
# build/<preset>/test-output/<test name>: screenshots and whatever else the test keeps.
OUTPUT = _from_test_entry("TOVIK_TEST_OUTPUT")
os.makedirs(OUTPUT, exist_ok=True)


class Failure(AssertionError):
    pass


class Skip(Exception):
    """This machine cannot run the test; the message says what is missing."""


def run(main):
    """A script's entry: exits with what `main()` returns, with 1 on a Failure and with SKIP on a
    Skip, each printed; the output folder is named whenever the test ran."""
    try:
        status = main()
    except Skip as skip:
        print("SKIP:", skip)
        sys.exit(SKIP)
    except Failure as failure:
        print("FAIL:", failure)
        status = 1
    if status != SKIP:
        print("screenshots and output in:", OUTPUT)
    sys.exit(status)


def tools_or_skip(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip("%s is not installed" % tool)


def arguments(*options):
    """The command line: every option in `options` required."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    return parser.parse_args()


def installed_product_or_skip(model, tools):
    """What the tests of an installed product need before they start: `tools`, the model fixture
    (a Failure without it: the build makes it) and the helper's port (others may hold it)."""
    tools_or_skip(*tools)
    check(os.path.isfile(os.path.join(model, "model.bin")),
          "no model fixture at %s (the recognition_reference fixtures make it)" % model)
    if not wait_port_free():
        raise Skip("port %d is in use by another program" % HELPER_PORT)


def x_display_or_skip():
    display = os.environ.get("DISPLAY")
    if not display:
        raise Skip("no X display (run under with_xvfb.sh)")
    return display


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(condition, timeout, interval=0.1):
    """Polls `condition` until it returns something true and returns that; at the time-out,
    returns what it returns then."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def wait_for(condition, timeout, what, diagnose=None):
    """Polls `condition` until it returns something true and returns that; on time-out raises
    Failure naming `what`, with what `diagnose(what)` says about the screen."""
    value = poll(condition, timeout)
    if value:
        return value
    message = f"timed out waiting for {what}"
    if diagnose is not None:
        message += "\n" + diagnose(what)
    raise Failure(message)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def tree(folder):
    """Every path below a folder with its size: what 'unchanged' means to the uninstall tests."""
    found = {}
    for base, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, folder)] = os.lstat(path).st_size
    return found


class ScratchInstall:
    """A scratch install folder of the tray's tests, made and read by the test classes that keep one."""

    def make_install(self, prefix, tray, others, icon):
        """Makes self.install in a new self.root: the tray (self.tray), the `others` and `icon` in
        assets/, and a fresh update stamp so no automatic update check reaches out of the test
        (the updater's tests cover it)."""
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.install = os.path.join(self.root, "Tovik-AI-Sayvo")
        os.makedirs(os.path.join(self.install, "assets"))
        for source in (tray, *others):
            shutil.copy2(source, self.install)
        shutil.copy2(icon, os.path.join(self.install, "assets"))
        with open(os.path.join(self.install, "last-update-check.txt"), "w") as stamp:
            stamp.write("2026-01-01T00:00:00Z")
        self.tray = os.path.join(self.install, os.path.basename(tray))

    def path(self, name):
        return os.path.join(self.install, name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8", newline="") as f:
            return f.read()

    def log(self):
        """The tray's controller log so far ("" before it is written)."""
        name = os.path.join("Logs", "controller.log")
        return self.read(name) if os.path.exists(self.path(name)) else ""


def health(timeout=1.5):
    """The helper's /health answer on 127.0.0.1:5055, or None when nothing answers."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/health" % HELPER_PORT, timeout=timeout) as answer:
            return json.loads(answer.read().decode())
    except Exception:  # noqa: BLE001 - no answer is an answer here
        return None


def helper_answers(timeout=1.5):
    answer = health(timeout)
    return answer is not None and answer.get("service") == "AI Sayvo"


def wait_health(present, seconds):
    """True once the helper answers (present) or no longer does, within `seconds`."""
    return bool(poll(lambda: helper_answers() == present, seconds))


def port_free():
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", HELPER_PORT))
            return True
        except OSError:
            return False


def wait_port_free(seconds=240):
    """Other test runs on this machine may hold the helper's port for a while."""
    return bool(poll(port_free, seconds, interval=1.0))


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


class Screen:
    """One X display seen through xdotool and ImageMagick's import."""

    def __init__(self, display, shots=OUTPUT):
        self.display = display
        self.shots = shots
        self.env = dict(os.environ, DISPLAY=display)

    def _xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True, check=False,
                              timeout=30)

    def _visible_ids(self, pattern):
        ids = self._xdotool("search", "--onlyvisible", "--name", pattern).stdout.split()
        return sorted(ids, key=int)  # X hands out ids in increasing order: oldest first

    def role(self, window):
        answer = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], env=self.env, capture_output=True,
                                text=True, check=False, timeout=30).stdout
        found = re.search(r'"(.*)"', answer)
        return found.group(1) if found else ""

    def windows(self, title, with_control=False):
        """The ids of the visible windows titled exactly `title`, oldest first. The tray's control
        window (shown where the desktop has no icon host) has the product's title too: it is
        left out, found by its role, unless `with_control`."""
        ids = self._visible_ids("^%s$" % re.escape(title))
        if with_control:
            return ids
        return [window for window in ids if self.role(window) != CONTROL_ROLE]

    def visible(self, window):
        return window in self._visible_ids("")

    def titled_windows(self):
        """Every visible window that has a title, as (id, title): what a failure lists."""
        found = []
        for window in self._visible_ids(""):
            name = self._xdotool("getwindowname", window)
            if name.returncode == 0 and name.stdout.strip():
                found.append((window, name.stdout.rstrip("\n")))
        return found

    def diagnose(self, what):
        """Saves a screenshot of the whole screen and lists the visible windows that have a title."""
        slug = re.sub(r"[^a-z0-9]+", "-", what.lower()).strip("-")[:60] or "screen"
        path = os.path.join(self.shots, "timeout-%s.png" % slug)
        try:
            self.screenshot(path, settle=0)
            shot = "screenshot: " + path
        except (subprocess.SubprocessError, OSError) as error:
            shot = "no screenshot (%s)" % error
        try:
            listing = "\n".join("  %s %r" % entry for entry in self.titled_windows()) or "  (none)"
        except (subprocess.SubprocessError, OSError) as error:
            listing = "  (cannot list: %s)" % error
        return "%s\nvisible windows on %s:\n%s" % (shot, self.display, listing)

    def wait_for(self, condition, timeout, what):
        return wait_for(condition, timeout, what, self.diagnose)

    def wait_window(self, title, timeout=30, exclude=(), what=None):
        """The newest visible window titled exactly `title` that is not in `exclude`."""
        def find():
            ids = [window for window in self.windows(title) if window not in exclude]
            return ids[-1] if ids else None
        return self.wait_for(find, timeout, what or "a window titled %r" % title)

    def wait_gone(self, window, timeout=30, what=None):
        self.wait_for(lambda: not self.visible(window), timeout, what or "window %s to close" % window)

    def press(self, window, key):
        self._xdotool("windowactivate", "--sync", window)
        self._xdotool("windowfocus", "--sync", window)
        result = self._xdotool("key", key)
        check(result.returncode == 0, "xdotool key %s: %s" % (key, result.stderr))

    def answer(self, window, key, timeout=30):
        """Presses `key` in the window and waits for that window, not its title, to go."""
        self.press(window, key)
        self.wait_gone(window, timeout, "window %s to close after %s" % (window, key))

    def screenshot(self, path, settle=0.5):
        if not os.path.isabs(path):
            path = os.path.join(self.shots, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        time.sleep(settle)  # the window manager maps and the toolkit draws after the window is listed
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True, timeout=30,
                       capture_output=True)
        return path


class PrivateDisplay:
    """One private X display, started again if it ends. The number is drawn at random and
    named explicitly, as scripts/private-xvfb.sh does: Xvfb then takes its lock before its
    sockets, and a retry does not fall on the number that just failed. (with_xvfb.sh gives a
    whole script one display, a window manager and a session bus.)"""

    ready_pipe = None
    log = None
    xvfb = None
    number = None

    def running(self):
        return self.xvfb is not None and self.xvfb.poll() is None

    def ensure(self):
        for _ in range(20):
            if self.running():
                return
            number = str(random.randrange(200, 1000))
            ready_r, ready_w = os.pipe()
            # What the server says stays readable for the whole run: a server that ends
            # in the middle of a test is reported with its last words.
            self.forget()
            self.log = tempfile.NamedTemporaryFile(prefix="tovik-xvfb-", suffix=".log", delete=False)
            # -noreset: the server stays up between clients instead of resetting when the last one leaves.
            self.xvfb = subprocess.Popen(
                ["Xvfb", ":" + number, "-displayfd", str(ready_w), "-nolisten", "tcp", "-noreset"],
                pass_fds=[ready_w], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
            os.close(ready_w)
            # The number arrives once the server accepts clients, and its newline in a write of
            # its own: the pipe stays open until the server ends, for a server that cannot
            # write its newline ends with a fatal error. End of file if it ends first.
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = os.read(ready_r, 64)
                if not chunk:
                    break
                ready += chunk
            if ready.decode().strip() == number and self.xvfb.poll() is None:
                self.number = number
                self.ready_pipe = ready_r
                return
            os.close(ready_r)
            self.xvfb.kill()
            self.xvfb.wait()
        raise AssertionError("no private X display could be started; Xvfb said: " + self.said())

    def forget(self):
        """Lets go of an ended server's pipe and log."""
        if self.ready_pipe is not None:
            os.close(self.ready_pipe)
            self.ready_pipe = None
        if self.log is not None:
            self.log.close()
            os.unlink(self.log.name)
            self.log = None

    def said(self):
        with open(self.log.name, "rb") as log:
            return log.read().decode(errors="replace").strip()[-800:]

    def stop(self):
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait()
        self.forget()


STATUS_NOTIFIER_WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


class StatusNotifierWatcher:
    """The desktop side of StatusNotifierItem on the session bus at `address`: records who
    registers. Needs PyGObject, which the Linux tray tests check for before they start (the
    Wine tests import this module without it)."""

    def __init__(self, address):
        from gi.repository import Gio, GLib  # pylint: disable=import-outside-toplevel
        self._variant = GLib.Variant
        self.items = []  # (sender, service or path)
        self.loop = GLib.MainLoop()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        info = Gio.DBusNodeInfo.new_for_xml(STATUS_NOTIFIER_WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._property, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), None, 0, -1, None)
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, parameters.unpack()[0]))
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": self._variant("as", [s for s, _ in self.items]),
                "IsStatusNotifierHostRegistered": self._variant("b", True),
                "ProtocolVersion": self._variant("i", 0)}[name]

    def newest(self):
        """The last registration, (sender, service or path), or None."""
        return self.items[-1] if self.items else None

    def leave(self):
        """The desktop's panel goes away: the watcher's name leaves the bus."""
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                           self._variant("(s)", ("org.kde.StatusNotifierWatcher",)), None, 0, -1, None)

    def stop(self):
        self.loop.quit()


def wine_session_or_skip():
    """Exits with SKIP unless this runs inside scripts/wine-session.sh's session."""
    if shutil.which("wine") is None or not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("SKIP: needs wine and the session of scripts/wine-session.sh (WINEPREFIX, DISPLAY)")
        sys.exit(SKIP)


def wine(*arguments, env=None, timeout=300):
    """Runs a Windows program to its end: (status, output, error output). Its output goes
    through files, not pipes: the programs it starts (the tray, the helper) would hold a pipe
    open long after it ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(["wine", *arguments], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=timeout, check=False)
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def windows_path(unix_path):
    return subprocess.run(["winepath", "-w", unix_path], capture_output=True, text=True, check=True).stdout.strip()


def windows_folder(variable):
    """A folder the Windows environment names (LOCALAPPDATA...): (Windows path, Unix path)."""
    _, out, _ = wine("cmd", "/c", "echo %" + variable + "%")
    windows = out.strip().splitlines()[-1].strip()
    unix = subprocess.run(["winepath", "-u", windows], capture_output=True, text=True, check=True).stdout.strip()
    return windows, unix
