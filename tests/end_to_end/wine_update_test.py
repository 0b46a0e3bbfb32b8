#!/usr/bin/env python3
"""The Windows tray program's updater under Wine (inside scripts/wine-session.sh's session):
the real tray in a scratch install folder, a local HTTPS update server whose certificate is
made here and added to this prefix's trusted roots (Windows trusts its certificate store;
the product turns nothing off), the manifest signed with a key made here (the tray's test
variant takes its public half from TOVIK_TEST_UPDATE_PUBLIC_KEY and checks it with CNG), the
boxes read and answered by tray_probe.exe.

0. No stamp, a manifest changed after it was signed: the automatic check refuses it (logged,
   no box, no archive requested).
1. No stamp: the automatic check finds build 3400 and asks; Yes downloads an archive whose
   digest does not match: the error box, nothing started.
1b. The same tray runs on with its update timer every 2 s (the test variant): once the stamp is
   two days old it checks again and asks; Yes starts a download the server sends slowly, shown
   in the download window; Cancel closes it, stops the download and starts nothing.
2. The next start (stamp removed): Yes downloads the archive whose installer sits in a folder
   (tray_probe.exe renamed "Install Tovik AI Sayvo.exe"), verifies it and starts it from its
   own extraction folder; the archive is gone.

usage: wine_update_test.py <tray.exe> <tray_probe.exe> <assets>
Exit status 77 (skipped) without wine, a display, openssl or ImageMagick's import."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from desktop import OUTPUT, SKIP, VERSION, Failure, Screen, check, run, windows_path, wine, wine_session_or_skip
from update_test_server import INSTALLER, UpdateServer, archive

wine_session_or_skip()
for tool in ("openssl", "import", "winepath"):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(SKIP)

TRAY, PROBE, ASSETS = (os.path.abspath(p) for p in sys.argv[1:4])
SHOTS = OUTPUT
QUESTION = "Tovik AI Sayvo 3.4.0 is available; you have %s.\r\n\r\nDownload and install it now?" % VERSION

SCREEN = Screen(os.environ["DISPLAY"])
# A time-out says what the display showed: a screenshot and the visible windows.
wait_for = SCREEN.wait_for


def probe(*arguments):
    status, out, _ = wine(PROBE, *arguments, timeout=60)
    check(status == 0, "tray_probe %s failed" % " ".join(arguments))
    # The probe's text-mode output turns each line end into CR CR LF: lines compared without CR.
    return out.replace("\r", "")


def main():
    root = tempfile.mkdtemp(prefix="tovik-update-wine-")
    install = os.path.join(root, "Tovik-AI-Sayvo")
    os.makedirs(os.path.join(install, "assets"))
    shutil.copy2(TRAY, install)
    shutil.copy2(os.path.join(ASSETS, "app-icon.ico"), os.path.join(install, "assets"))
    tray = os.path.join(install, os.path.basename(TRAY))
    record = os.path.join(root, "installer-started.txt")
    server = UpdateServer(root)
    env = dict(os.environ, TOVIK_PROBE_RECORD=windows_path(record),
               TOVIK_TEST_UPDATE_PUBLIC_KEY=server.public_key, TOVIK_TEST_UPDATE_TIMER_SECONDS="2")
    with open(os.path.join(install, "update-url.txt"), "w") as f:
        f.write(server.url("/update.json") + "\r\n")
    log_file = os.path.join(install, "Logs", "controller.log")
    os.makedirs(SHOTS, exist_ok=True)

    def log():
        return open(log_file, encoding="utf-8").read() if os.path.exists(log_file) else ""

    processes = []

    def start_tray():
        processes.append(subprocess.Popen(["wine", tray], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        wait_for(lambda: "Tray READY" in log(), 60, "the tray to be ready")

    def quit_tray():
        wine(tray, "--request-quit", env=env, timeout=60)
        try:
            processes[-1].wait(timeout=30)
        except subprocess.TimeoutExpired:
            processes[-1].kill()

    try:
        probe("trust-certificate", windows_path(server.certificate))
        with open(PROBE, "rb") as f:
            installer = f.read()
        good = archive({"README.txt": "3.4.0\r\n", INSTALLER + ".exe": installer})
        server.files["/archive.zip"] = good

        # 0. A manifest changed after signing: refused by the automatic check, quietly.
        server.offer("windows", hashlib.sha256(good).hexdigest())
        server.tamper()
        start_tray()
        wait_for(lambda: "Automatic update check failed: the update manifest's signature could not be verified: "
                 "the signature does not match" in log(), 60, "the refusal")
        check(not any(path.startswith("/archive.zip") for path, _ in server.requests), "a refused archive was fetched")
        check(not os.path.exists(os.path.join(install, "last-update-check.txt")), "a refused check was stamped")
        quit_tray()

        # 1. The automatic check, then a download that fails verification.
        server.offer("windows", hashlib.sha256(good + b"!").hexdigest())
        start_tray()
        question = probe("box-text")
        check(question == QUESTION.replace("\r", ""), "question: %r" % question)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "update-question-windows.png")],
                       check=False, timeout=30)
        probe("box-press", "6")
        text = probe("box-text")
        check(text.startswith("Update download failed:") and
              "downloaded update failed integrity verification (got %s)" % hashlib.sha256(good).hexdigest() in text,
              "download failure box: %r" % text)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "update-download-failed-windows.png")],
                       check=False, timeout=30)
        probe("box-press", "1")
        check(not os.path.exists(record), "an unverified installer was started")
        check("Automatic update discovery found build 3400; posting to UI thread" in log(), log())
        agents = {agent for _, agent in server.requests}
        check(agents == {"Tovik-AI-Sayvo/%s Windows" % VERSION}, "User-Agent: %s" % agents)

        # 1b. The timer of the tray that runs on, a slow download, Cancel.
        slow = archive({INSTALLER + ".exe": installer, "padding.bin": os.urandom(8 * 1024 * 1024)},
                       stored=("padding.bin",))
        server.files["/slow.zip"] = slow
        server.throttle["/slow.zip"] = 256 * 1024
        server.offer("windows", hashlib.sha256(slow).hexdigest(), archive="/slow.zip")
        stamp = os.path.join(install, "last-update-check.txt")
        old = time.time() - 2 * 86400
        os.utime(stamp, (old, old))
        wait_for(lambda: probe("box-text").startswith("Tovik AI Sayvo 3.4.0 is available;"), 30,
                 "the question of the timer's check")
        check("Automatic update check while running: the last check is a day old" in log(), log())
        probe("box-press", "6")
        wait_for(lambda: server.sent.get("/slow.zip", 0) >= 512 * 1024, 60, "the first half megabyte sent")
        title, line = probe("download-text").split("\n", 1)
        check(title == "Tovik AI Sayvo Update", "download window title: %r" % title)
        total = "%.1f" % (len(slow) / (1024 * 1024))
        check(re.fullmatch(r"Downloading Tovik AI Sayvo 3\.4\.0: \d+\.\d of %s MB \(\d+ %%\)" % re.escape(total), line),
              "download window line: %r" % line)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "update-download-progress-windows.png")],
                       check=False, timeout=30)
        probe("download-cancel")
        wait_for(lambda: "Update download stopped; the partial download was removed and nothing was started" in log(),
                 60, "the download to stop")
        check("Update download cancelled by the user" in log(), log())
        check(server.sent["/slow.zip"] < len(slow), "the slow download was not stopped")
        check(not os.path.exists(record), "a cancelled update's installer was started")
        quit_tray()

        # 2. The next start: a good archive, the installer started from its extraction folder.
        os.remove(os.path.join(install, "last-update-check.txt"))
        server.offer("windows", hashlib.sha256(good).hexdigest().upper())
        start_tray()
        wait_for(lambda: probe("box-text").startswith("Tovik AI Sayvo 3.4.0 is available;"), 30, "the question")
        probe("box-press", "6")
        wait_for(lambda: os.path.exists(record) and open(record).read().strip(), 60, "the installer to start")
        folder, arguments = open(record).read().split("\n")[:2]
        check(arguments == "--started-by-updater", "the installer's arguments: %r" % arguments)
        check("\\tovik-update-extract-" in folder, "started in %r" % folder)
        check("Verified update; launching installer %s\\Install Tovik AI Sayvo.exe" % folder in log(), log())
        temp = subprocess.run(["winepath", "-u", folder.rsplit("\\", 1)[0]], capture_output=True, text=True,
                              check=True).stdout.strip()
        left = [n for n in os.listdir(temp) if n.startswith("tovik-update-") and not n.startswith("tovik-update-extract-")]
        check(not left, "left in the temporary folder: %s" % left)
        quit_tray()
        return 0
    except Failure:
        print("controller log:\n" + log(), file=sys.stderr)
        raise
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run(main)
