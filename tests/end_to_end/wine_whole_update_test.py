#!/usr/bin/env python3
"""The whole update under Wine (inside scripts/wine-session.sh's session). The Windows package is
installed with --silent (a local model hub serves a small model); the installed copy is made to
look older and its language set to French; the installed tray is started as at sign-in with its
update address on a local HTTPS server (certificate made here, added to the prefix's trusted
roots) offering build 3400, whose archive holds this build's launcher in a folder. Yes: the tray
downloads, verifies and starts the launcher; its installer runs in update mode, stops the old
tray, replaces the installed files and starts the new tray; the language and the model stay.

usage: wine_whole_update_test.py --launcher EXE --package ZIP --tray-test-variant EXE --tray-probe EXE
                                 --installer-probe EXE
                                 --model DIR
Exit status 77 skips."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import zipfile

import install_end_to_end as e2e
import wine_install_test as wine_install
from desktop import (VERSION, Failure, Screen, arguments, check, installed_product_or_skip, poll, read, run, wait_for,
                     wait_health, windows_folder, wine, wine_session_or_skip)
from update_test_server import INSTALLER, UpdateServer, archive


def main():
    args = arguments("--launcher", "--package", "--tray-test-variant", "--tray-probe", "--installer-probe", "--model")
    wine_session_or_skip()
    installed_product_or_skip(args.model, ("import", "openssl", "winepath"))
    display = os.environ["DISPLAY"]
    root = tempfile.mkdtemp(prefix="tovik-whole-update-wine-")
    hub = e2e.Hub(args.model)
    server = UpdateServer(root)
    env = dict(os.environ, HF_ENDPOINT=hub.endpoint)
    _, local = windows_folder("LOCALAPPDATA")
    install = os.path.join(local, "Tovik-AI-Sayvo")
    # The installer wants Chrome: the installer's probe stands in for it, as in the installer's test.
    chrome_dir = os.path.join(local, "Google", "Chrome", "Application")
    os.makedirs(chrome_dir, exist_ok=True)
    shutil.copy(args.installer_probe, os.path.join(chrome_dir, "chrome.exe"))
    tray = os.path.join(install, "Tovik AI Sayvo.exe")
    log_file = os.path.join(install, "Logs", "install.log")

    def stop_product():
        if os.path.exists(tray):
            wine(tray, "--request-quit", env=env, timeout=60)
        wait_health(False, 20)
        wine_install.wait_tray_ended(install)

    def update_installers():
        _, out, _ = wine(args.installer_probe, "processes", env=env, timeout=60)
        out = out.replace("\r", "")
        return [line for line in out.splitlines() if "tovik-ai-sayvo-installer-" in line.lower()
                or line.lower().endswith("install tovik ai sayvo.exe")]

    def probe(*arguments):
        status, out, _ = wine(args.tray_probe, *arguments, env=env, timeout=120)
        check(status == 0, "tray_probe %s failed" % " ".join(arguments))
        return out.replace("\r", "")

    try:
        status, _, err = wine(args.launcher, "--silent", env=env, timeout=600)
        check(status == 0, "silent install status %d:\n%s\n%s" % (
            status, read(log_file) if os.path.exists(log_file) else "<no log>", err[-2000:]))
        check(wait_health(True, 30), "the installed helper does not answer")
        stop_product()

        # Older files, French, the update server; the stamp gone so the next start checks.
        with open(os.path.join(install, "README.txt"), "w") as f:
            f.write("Tovik AI Sayvo 3.2.0\r\n")
        # The tray's test variant takes the installed one's place: only it reads the test's
        # update key (TOVIK_TEST_UPDATE_PUBLIC_KEY); the packaged tray has no such hook.
        shutil.copy2(args.tray_test_variant, tray)
        with open(tray, "ab") as f:
            f.write(b"\0older build\0")
        with open(os.path.join(install, "language-selection.txt"), "w") as f:
            f.write("fr\n")
        models = os.path.join(install, "whisper-models")
        model_files = sorted(os.path.join(d, n) for d, _, names in os.walk(models) for n in names)
        asked = len(hub.requests)
        with open(args.launcher, "rb") as f:
            launcher = f.read()
        update = archive({"tovik-ai-sayvo-3.4.0/RELEASE-NOTES.txt": "3.4.0\r\n", INSTALLER + ".exe": launcher})
        server.files["/archive.zip"] = update
        server.offer("windows", hashlib.sha256(update).hexdigest())
        with open(os.path.join(install, "update-url.txt"), "w") as f:
            f.write(server.url("/update.json") + "\r\n")
        stamp = os.path.join(install, "last-update-check.txt")
        if os.path.exists(stamp):
            os.remove(stamp)
        certificate = subprocess.run(["winepath", "-w", server.certificate], capture_output=True, text=True,
                                     check=True).stdout.strip()
        probe("trust-certificate", certificate)

        # The next sign-in: the daily check asks, Yes updates.
        subprocess.Popen(["wine", tray], env=dict(env, TOVIK_TEST_UPDATE_PUBLIC_KEY=server.public_key),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        question = probe("box-text")
        check(question.startswith("Tovik AI Sayvo 3.4.0 is available; you have %s." % VERSION),
                  "question: %r" % question)
        Screen(display).screenshot("windows-update-question.png", settle=0)
        probe("box-press", "6")
        poll(lambda: os.path.exists(log_file) and any(end in read(log_file) for end in ("] Update complete", "ERROR:")),
             600, interval=1.0)
        status, _, _ = wine(args.installer_probe, "wait-window", "Tovik AI Sayvo", "120", env=env)
        check(status == 0, "no final box:\n" + read(log_file))
        time.sleep(1.0)
        Screen(display).screenshot("windows-update-final.png", settle=0)
        wine(args.installer_probe, "close-box", "Tovik AI Sayvo", "30", env=env)
        # The update's installer ends after its last box; the next test in this Wine session must
        # not meet it still running.
        wait_for(lambda: not update_installers(), 60, "the end of the update's installer")

        log = read(log_file)
        check("] Update complete" in log and "ERROR" not in log, "update log:\n" + log)
        check(len(hub.requests) == asked, "the update asked the hub: %r" % hub.requests[asked:])
        check(sorted(os.path.join(d, n) for d, _, names in os.walk(models) for n in names) == model_files,
                  "the model folder changed")
        check(read(os.path.join(install, "language-selection.txt")) == "fr\n", "language changed")
        with zipfile.ZipFile(args.package) as package:
            for entry, name in (("payload/README.txt", "README.txt"), ("payload/Tovik AI Sayvo.exe", "Tovik AI Sayvo.exe")):
                with open(os.path.join(install, name), "rb") as f:
                    check(f.read() == package.read(entry), name + " was not replaced by the update's")
        controller = read(os.path.join(install, "Logs", "controller.log"))
        check("Verified update; launching installer " in controller, controller)
        check(wait_health(True, 30), "the helper does not answer after the update")
        check(read(os.path.join(install, "tray.ready")) == "ready", "the new tray is not ready")
        check(server.requests.count(("/archive.zip", "Tovik-AI-Sayvo/%s Windows" % VERSION)) == 1,
                  "archive requests: %r" % server.requests)
        return 0
    except Failure:
        controller = os.path.join(install, "Logs", "controller.log")
        print("controller log:\n" + (read(controller) if os.path.exists(controller) else "<none>"))
        raise
    finally:
        stop_product()
        shutil.rmtree(install, ignore_errors=True)
        server.close()
        hub.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run(main)
