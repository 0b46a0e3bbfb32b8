#!/usr/bin/env python3
"""The whole update on Linux. The real package is installed into a scratch home (as
install_end_to_end.py does: private XDG folders, a local model hub, a fake Chrome); the
installed copy is made to look older and its language set to French. The installed tray is
started as at sign-in, with its update address on a local HTTPS server that offers build 3400
in a manifest signed with a key made here, whose archive holds this build's launcher in a
folder. The installed tray is replaced by the tray's test variant first: only that one trusts the
server's certificate and the test key (TOVIK_TEST_EXTRA_CA_FILE, TOVIK_TEST_UPDATE_PUBLIC_KEY);
the packaged tray reads no such variable. Yes: the tray downloads, verifies
and starts the launcher; its installer runs in update mode, stops the old tray, replaces the
installed files and starts the new tray; the language and the model stay.

usage: linux_whole_update_test.py --launcher FILE --package ZIP --tray-test-variant FILE --model DIR
(on an X display with a window manager: with_xvfb.sh). Exit status 77 skips."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import zipfile

import install_end_to_end as e2e
from desktop import VERSION, Screen, check, read, run, wait_port_free
from update_test_server import INSTALLER, UpdateServer, archive


def running(pid):
    """Alive and not a zombie (a tray whose parent ended may wait for a reaper that never comes)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def update_archive(launcher):
    with open(launcher, "rb") as f:
        installer = f.read()
    return archive({"tovik-ai-sayvo-3.4.0/RELEASE-NOTES.txt": "3.4.0\n", INSTALLER: installer},
                   executable=(INSTALLER,))


def whole_update(args, display):
    root = tempfile.mkdtemp(prefix="tovik-whole-update-")
    hub = e2e.Hub(args.model)
    home = e2e.Home(root, hub)
    server = UpdateServer(root)
    env = dict(home.env, DISPLAY=display)
    screen = Screen(display)
    try:
        # An installed product, running.
        status, stdout, stderr, _ = e2e.run_launcher(args.launcher, home.env, ["--silent"], display=display)
        check(status == 0, "first install failed:\n%s%s%s" % (home.log(), stdout, stderr))
        first_pid = e2e.expect_installed(home, hub)
        tray = os.path.join(home.install, "Tovik AI Sayvo")

        # Quit it, make it look older, choose French, point it at the local update server.
        home.stop_product()
        check(not running(first_pid), "the installed tray did not stop")
        # Other test runs on the machine may take the helper's port meanwhile.
        check(wait_port_free(), "port 5055 stays in use")
        with open(os.path.join(home.install, "README.txt"), "w") as f:
            f.write("Tovik AI Sayvo 3.2.0\n")
        shutil.copy2(args.tray_test_variant, tray)
        with open(tray, "ab") as f:
            f.write(b"\0older build\0")
        with open(os.path.join(home.install, "language-selection.txt"), "w") as f:
            f.write("fr\n")
        models = os.path.join(home.install, "whisper-models")
        model_files = sorted(os.path.join(d, n) for d, _, names in os.walk(models) for n in names)
        hub_requests = len(hub.requests)
        update = update_archive(args.launcher)
        server.files["/archive.zip"] = update
        server.offer("linux", hashlib.sha256(update).hexdigest())
        with open(os.path.join(home.install, "update-url.txt"), "w") as f:
            f.write(server.url("/update.json") + "\n")

        # The next sign-in: the daily check asks, Yes updates.
        subprocess.Popen([tray], env=dict(env, **server.environment()),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
        question = screen.wait_window("Tovik AI Sayvo", timeout=60, what="the update question")
        screen.screenshot("linux-update-question.png", settle=0.8)
        screen.answer(question, "alt+y")
        screen.wait_for(lambda: "] Update complete\n" in home.log() or "ERROR:" in home.log(), 300,
                        "the installer to finish the update")
        final = screen.wait_window("Tovik AI Sayvo", timeout=60, exclude=(question,), what="the installer's final box")
        screen.screenshot("linux-update-final.png", settle=0.8)
        screen.answer(final, "Return")

        log = home.log()
        check("] Update complete\n" in log and "ERROR" not in log, "update log:\n" + log)
        check("Existing local speech model found at " in log, "model not found on update:\n" + log)
        check(len(hub.requests) == hub_requests, "the update asked the hub: %r" % hub.requests[hub_requests:])
        check(sorted(os.path.join(d, n) for d, _, names in os.walk(models) for n in names) == model_files,
                  "the model folder changed")
        check(read(os.path.join(home.install, "language-selection.txt")) == "fr\n", "language changed")
        with zipfile.ZipFile(args.package) as package:
            for entry, installed in (("payload/README.txt", "README.txt"), ("payload/Tovik AI Sayvo", "Tovik AI Sayvo")):
                with open(os.path.join(home.install, installed), "rb") as f:
                    check(f.read() == package.read(entry), installed + " was not replaced by the update's")
        controller = read(os.path.join(home.install, "Logs", "controller.log"))
        check("Automatic update discovery found build 3400; posting to UI thread" in controller, controller)
        check("Verified update; launching installer " in controller, controller)
        new_pid = e2e.expect_installed(home, hub)
        check(new_pid != first_pid and running(new_pid), "the tray was not restarted")
        check(not [n for n in os.listdir(home.tmp) if n.startswith("tovik-update-") and n.endswith(".zip")],
                  "the archive was left: %s" % os.listdir(home.tmp))
        check(server.requests.count(("/archive.zip", "Tovik-AI-Sayvo/%s Linux" % VERSION)) == 1,
                  "archive requests: %r" % server.requests)
        return 0
    finally:
        home.stop_product()
        server.close()
        hub.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    args, display = e2e.arguments_or_skip("--package", "--tray-test-variant", tools=("openssl",))
    return whole_update(args, display)


if __name__ == "__main__":
    run(main)
