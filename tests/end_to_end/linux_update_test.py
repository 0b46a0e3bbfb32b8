#!/usr/bin/env python3
"""The tray program's updater on the Linux desktop: the real tray in a scratch install folder,
a local HTTPS update server whose certificate and update signing key are made here (the tray's
test variant trusts both through TOVIK_TEST_EXTRA_CA_FILE and TOVIK_TEST_UPDATE_PUBLIC_KEY; the
product program reads neither), the boxes answered with the keyboard and photographed.

1. No stamp: 4 s after READY the automatic check finds build 3400 and asks; Yes downloads an
   archive whose digest does not match: the error box, no archive left, nothing started.
2. "Check for Updates..." from the menu (through dbusmenu, as a panel clicks it): up to date when
   the manifest is disabled; the error box for schema 2; the refusal box for a manifest without
   a signature and for one changed after it was signed.
3. A download the server sends slowly: its window shows the progress while the menu still
   answers; Cancel closes it at once, the partial archive goes and nothing is started.
4. The update timer (every 2 s in this test, through the test variant): once the stamp is two
   days old, the tray that runs on checks again and asks.
5. The menu again with a good archive: Yes starts the installer out of the archive, from its own
   extraction folder; the archive is gone.

usage: linux_update_test.py <tray program> <assets folder>
(run on an X display with a session bus: with_xvfb.sh). Exit status 77 skips."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop import OUTPUT, SKIP, VERSION, Failure, Screen, StatusNotifierWatcher, check, run
from update_test_server import INSTALLER, UpdateServer, archive

try:
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError):
    print("skipped: PyGObject is not installed")
    sys.exit(SKIP)
for tool in ("xdotool", "import", "openssl"):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(SKIP)
if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
    print("skipped: no X display or session bus (run under with_xvfb.sh)")
    sys.exit(SKIP)

TRAY, ASSETS = (os.path.abspath(p) for p in sys.argv[1:3])
SHOTS = OUTPUT
DISPLAY = os.environ["DISPLAY"]
SCREEN = Screen(DISPLAY, SHOTS)
QUESTION = "Tovik AI Sayvo 3.4.0 is available; you have %s.\n\nDownload and install it now?" % VERSION


class Panel:
    """The desktop side of StatusNotifierItem, enough to find the tray's menu and click it."""

    def __init__(self):
        address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        self.watcher = StatusNotifierWatcher(address)
        self.client = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def _call_sync(self, service, path, interface, method, signature, arguments, reply):
        result = self.client.call_sync(service, path, interface, method,
                                       GLib.Variant(signature, arguments) if signature else None,
                                       GLib.VariantType(reply) if reply else None, 0, 5000, None)
        return result.unpack() if result is not None else None

    def click(self, label):
        sender, name = SCREEN.wait_for(self.watcher.newest, 15, "the item's registration")
        path = name if name.startswith("/") else "/StatusNotifierItem"
        service = sender if name.startswith("/") else name
        for _ in range(5):
            menu = self._call_sync(service, path, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                                   ("org.kde.StatusNotifierItem", "Menu"), "(v)")[0]
            _, layout = self._call_sync(service, menu, "com.canonical.dbusmenu", "GetLayout", "(iias)", (0, -1, []),
                                        "(u(ia{sv}av))")
            ids = [child[0] for child in layout[2] if child[1].get("label") == label]
            check(ids, f"no menu item {label!r}: {[c[1].get('label') for c in layout[2]]}")
            try:
                self._call_sync(service, menu, "com.canonical.dbusmenu", "Event", "(isvu)",
                                (ids[0], "clicked", GLib.Variant("i", 0), int(time.time())), None)
                return
            except GLib.Error:
                time.sleep(0.2)  # the menu was rebuilt meanwhile
        raise Failure(f"could not click {label!r}")

    def stop(self):
        self.watcher.stop()


def archive_with(installer_text, padding=b""):
    files = {"README.txt": "Tovik AI Sayvo 3.4.0\n"}
    if padding:
        files["padding.bin"] = padding
    files[INSTALLER] = installer_text
    return archive(files, executable=(INSTALLER,), stored=("padding.bin",))


def wait_box(text_hint):
    """The box titled "Tovik AI Sayvo" (the tray's own window has another title)."""
    return SCREEN.wait_window("Tovik AI Sayvo", 30, what="the box: " + text_hint)


def answer(window, key):
    """Each answer is followed by the next box under the same title, on an idle machine at once:
    what ends the step is this box's own id going away."""
    SCREEN.answer(window, key, 15)


def screenshot(name):
    return SCREEN.screenshot(name)


def main():
    root = tempfile.mkdtemp(prefix="tovik-update-linux-")
    install = os.path.join(root, "Tovik-AI-Sayvo")
    scratch_tmp = os.path.join(root, "tmp")
    os.makedirs(os.path.join(install, "assets"))
    os.makedirs(scratch_tmp)
    shutil.copy2(TRAY, install)
    shutil.copy2(os.path.join(ASSETS, "app-icon.png"), os.path.join(install, "assets"))
    runtime = os.path.join(root, "runtime")
    os.mkdir(runtime, 0o700)
    started_file = os.path.join(root, "installer-started.txt")
    server = UpdateServer(root)
    panel = Panel()
    with open(os.path.join(install, "update-url.txt"), "w") as f:
        f.write(server.url("/update.json") + "\n")
    log_file = os.path.join(install, "Logs", "controller.log")

    def log():
        return open(log_file, encoding="utf-8").read() if os.path.exists(log_file) else ""

    def leftovers():
        return sorted(os.listdir(scratch_tmp))

    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=scratch_tmp, **server.environment(),
               TOVIK_TEST_UPDATE_TIMER_SECONDS="2",
               ASAN_OPTIONS="detect_leaks=0", NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    output = open(os.path.join(root, "tray-output.txt"), "w")
    tray = subprocess.Popen([os.path.join(install, os.path.basename(TRAY))], env=env, stdout=output,
                            stderr=subprocess.STDOUT)
    shots = []
    try:
        installer = "#!/bin/sh\necho \"$(pwd) $*\" > '%s'\n" % started_file
        good = archive_with(installer)
        server.files["/archive.zip"] = good
        tampered = hashlib.sha256(good + b"!").hexdigest()
        server.manifest(schema=1, version="3.4.0", build=3400, linux={"url": server.url("/archive.zip"),
                                                                       "sha256": tampered})
        # 1. The automatic check, then a download that fails verification.
        SCREEN.wait_for(lambda: "Tray READY" in log(), 60, "the tray to be ready")
        ready = time.monotonic()
        box = wait_box("the automatic question")
        check(time.monotonic() - ready >= 3.5, "the automatic check came before its 4 s")
        shots.append(screenshot("update-question-linux.png"))
        check("Automatic update discovery found build 3400; posting to UI thread" in log(), log())
        check(os.path.exists(os.path.join(install, "last-update-check.txt")), "no update stamp")
        answer(box, "alt+y")
        box = wait_box("the download failure")
        shots.append(screenshot("update-download-failed-linux.png"))
        answer(box, "Return")
        check("Update download failed: downloaded update failed integrity verification (got %s)"
              % hashlib.sha256(good).hexdigest() in log(), log())
        check(leftovers() == [], "left in the temporary folder: %s" % leftovers())
        check(not os.path.exists(started_file), "an unverified installer was started")
        agents = {agent for _, agent in server.requests}
        check(agents == {"Tovik-AI-Sayvo/%s Linux" % VERSION}, "User-Agent: %s" % agents)

        # 2. From the menu: up to date, then a manifest of another schema.
        server.manifest(schema=1, enabled=False, version="3.4.0", build=3400)
        panel.click("Check for Updates...")
        box = wait_box("up to date")
        shots.append(screenshot("update-up-to-date-linux.png"))
        answer(box, "Return")
        server.manifest(schema=2, version="3.4.0", build=3400)
        panel.click("Check for Updates...")
        box = wait_box("the check failure")
        shots.append(screenshot("update-check-failed-linux.png"))
        answer(box, "Return")
        check("Update check failed: unsupported update manifest schema: 2" in log(), log())
        # A manifest without its signature, then one changed after signing: refused, nothing fetched.
        offered = dict(schema=1, version="3.4.0", build=3400,
                       linux={"url": server.url("/archive.zip"), "sha256": hashlib.sha256(good).hexdigest()})
        archive_requests = sum(1 for path, _ in server.requests if path.startswith("/archive.zip"))

        def refused(what, shot, reason):
            panel.click("Check for Updates...")
            box = wait_box("the refusal of " + what)
            shots.append(screenshot(shot))
            answer(box, "Return")
            check("Update manifest refused: the update manifest's signature could not be verified: " + reason in log(),
                  log())
        server.manifest(signed=False, **offered)
        refused("an unsigned manifest", "update-refused-unsigned-linux.png",
                "the server has no signature for it (404 Not Found)")
        server.manifest(**offered)
        server.tamper()
        refused("a changed manifest", "update-refused-tampered-linux.png", "the signature does not match")
        check(sum(1 for path, _ in server.requests if path.startswith("/archive.zip")) == archive_requests,
              "a refused manifest's archive was requested")
        check(not os.path.exists(started_file), "a refused manifest's installer was started")

        # 3. A slow download: its window, the menu meanwhile, then Cancel.
        slow = archive_with(installer, padding=os.urandom(8 * 1024 * 1024))
        server.files["/slow.zip"] = slow
        server.throttle["/slow.zip"] = 256 * 1024  # about 30 s in all: far longer than the steps below
        server.manifest(schema=1, version="3.4.0", build=3400,
                        linux={"url": server.url("/slow.zip"), "sha256": hashlib.sha256(slow).hexdigest()})
        panel.click("Check for Updates...")
        answer(wait_box("the question before the slow download"), "alt+y")
        window = SCREEN.wait_window("Tovik AI Sayvo Update", 30, what="the download window")
        check(SCREEN.role(window) == "tovik-download", "the download window's role: %r" % SCREEN.role(window))
        SCREEN.wait_for(lambda: server.sent.get("/slow.zip", 0) >= 512 * 1024, 60, "the first half megabyte sent")
        panel.click("Check for Updates...")
        SCREEN.wait_for(lambda: "Update check ignored: another check or download is still running" in log(), 15,
                        "the menu to answer during the download")
        shots.append(screenshot("update-download-progress-linux.png"))
        SCREEN.answer(window, "alt+c", 15)
        SCREEN.wait_for(lambda: "Update download stopped; the partial download was removed and nothing was started"
                        in log(), 30, "the download to stop")
        check("Update download cancelled by the user" in log(), log())
        check(server.sent["/slow.zip"] < len(slow), "the slow download was not stopped")
        check(leftovers() == [], "left in the temporary folder: %s" % leftovers())
        check(not os.path.exists(started_file), "a cancelled update's installer was started")
        check(SCREEN.windows("Tovik AI Sayvo") == [], "a box after Cancel: %s" % SCREEN.windows("Tovik AI Sayvo"))

        # 4. The timer of a tray that runs on: a two-day-old stamp is checked again.
        stamp = os.path.join(install, "last-update-check.txt")
        old = time.time() - 2 * 86400
        os.utime(stamp, (old, old))
        box = wait_box("the question of the timer's check")
        check("Automatic update check while running: the last check is a day old" in log(), log())
        check(os.path.getmtime(stamp) > old + 86400, "the stamp was not renewed")
        answer(box, "alt+n")

        # 5. A good archive: the installer inside it runs from its extraction folder.
        server.manifest(schema=1, version="3.4.0", build=3400,
                        linux={"url": server.url("/archive.zip"), "sha256": hashlib.sha256(good).hexdigest().upper()})
        panel.click("Check for Updates...")
        answer(wait_box("the question from the menu"), "alt+y")
        SCREEN.wait_for(lambda: os.path.exists(started_file) and open(started_file).read().strip(), 30, "the installer")
        folder, arguments = open(started_file).read().split()
        check(os.path.dirname(folder) == scratch_tmp and os.path.basename(folder).startswith("tovik-update-extract-"),
              folder)
        check(arguments == "--started-by-updater", "the installer's arguments: %r" % arguments)
        # The archive goes once the installer has started, so the installer can be first.
        SCREEN.wait_for(lambda: leftovers() == [os.path.basename(folder)], 30,
                        "the archive's removal after the start (left: %s)" % leftovers())
        check("Verified update; launching installer %s/Install Tovik AI Sayvo" % folder in log(), log())
        return 0
    finally:
        subprocess.run([os.path.join(install, os.path.basename(TRAY)), "--request-quit"], env=env, check=False,
                       timeout=20)
        try:
            tray.wait(timeout=20)
        except subprocess.TimeoutExpired:
            tray.kill()
            tray.wait()
        output.close()
        panel.stop()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run(main)
