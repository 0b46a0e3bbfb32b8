#!/usr/bin/env python3
"""The Windows package through the real launcher under Wine (run inside the session of
scripts/wine-session.sh: WINEPREFIX and DISPLAY set): a --silent install, then an interactive
one whose prompt is answered by clicking Install from a Windows test program. A local model
hub serves a small random-weight model; a stand-in chrome.exe records how it is started.

The silent install runs while the hub is unreachable: it completes, the tray and the helper
run, /speak works, /health says why the model is missing and /transcribe refuses. The hub then
comes up on that address (the helper has it from the environment the installer passed to the
tray): the model downloads in the background, with its progress in /health and in the tray
menu's status line (read back from the open menu and photographed), /health ends ready and
/transcribe works.

usage: wine_install_test.py --launcher EXE --probe EXE --tray-probe EXE --model DIR
Exit status 77 skips (what is missing is printed)."""

import argparse
import json
import os
import re
import shutil
import subprocess
import time

import install_end_to_end as e2e
from desktop import (VERSION, Screen, check, installed_product_or_skip, poll, read, run, wait_for, wait_health,
                     windows_folder, windows_path, wine, wine_session_or_skip)

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tovik AI Sayvo"


def read_link(probe, unix_file, env):
    status, out, err = wine(probe, "read-link", windows_path(unix_file), env=env)
    check(status == 0, "cannot read %s: %s" % (unix_file, err))
    return dict(line.split("=", 1) for line in out.strip().splitlines() if "=" in line)


def wait_tray_ended(install, seconds=30):
    """The tray removes its markers once its helper has ended and it is about to exit, a moment
    after /health stops answering: removing the folder or starting a new tray before that races
    with the old one (a new start is refused while the old copy still runs)."""
    poll(lambda: not any(os.path.exists(os.path.join(install, marker))
                         for marker in ("tray.pid", "tray.ready", "helper.pid")), seconds)


def arguments_or_skip():
    """The command line of the Wine installation tests; Skip when this machine cannot run them."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--tray-probe", help="tray_probe.exe: reads the tray menu's status line (wine_install_test.py)")
    parser.add_argument("--model", required=True)
    args = parser.parse_args()
    wine_session_or_skip()
    installed_product_or_skip(args.model, ("import",))
    return args


def tray_menu(tray_probe, env, *arguments):
    status, out, err = wine(tray_probe, *arguments, env=env, timeout=60)
    check(status == 0, "tray_probe %s: %s" % (" ".join(arguments), err))
    return out


def wait_tray_status(tray_probe, env, pattern, what, shot=None):
    """Opens the tray menu from its icon until its status line (read back from the tray's
    process) matches `pattern`; the tray polls /health every second. Returns the line."""
    def matching_line():
        tray_menu(tray_probe, env, "open-menu")
        line = json.loads(tray_menu(tray_probe, env, "read-menu"))[0][0]["label"]
        found = re.fullmatch(pattern, line)
        if found and shot:
            shot.screenshot("windows-tray-model-downloading.png")
        tray_menu(tray_probe, env, "escape")
        time.sleep(0.5)  # past the pause in which the tray takes a second click for a double-click's
        return line if found else None
    return wait_for(matching_line, 60, what)


def background_download(args, display, install, address, env, log):
    """The install without the hub completed: read-aloud works and /health says why the model is
    missing. The hub comes up on the address the helper tries: the model arrives in the background,
    its progress in /health and in the tray's status line. Returns the hub."""
    check("The local speech model could not be prepared now (" in log and
              "the helper downloads it in the background." in log, "no deferred model line:\n" + log)
    status, answer = e2e.post("/speak", json.dumps({"text": "Hello there."}).encode(),
                              {"Content-Type": "application/json"})
    check(status == 200 and answer.get("ok") is True, "/speak: %d %r" % (status, answer))
    failed = wait_for(lambda: e2e.model_state() if e2e.model_state().get("state") == "failed" else None, 60,
                          "/health reporting the failed model download")
    check(failed.get("name") == "base" and failed.get("reason"), "failed model state: %r" % failed)
    status, answer = e2e.post("/transcribe", e2e.silence_wav(), {"Content-Type": "audio/wav", "X-TOVIK-Language": "auto"})
    check(status == 503 and "speech model" in answer.get("error", ""),
              "/transcribe before the model: %d %r" % (status, answer))
    wait_tray_status(args.tray_probe, env, r"Speech model: waiting to download      v" + re.escape(VERSION),
                     "the tray's status line to say the model waits")

    # The hub's answer waits halfway until the tray's line has been read and photographed.
    hub = e2e.Hub(args.model, port=address.port, hold_first=True)
    wait_for(hub.holding.is_set, 120, "the helper's next try to reach the hub")
    # Held, the download stands at (the helper's last whole read below) half the file.
    def held():
        state = e2e.model_state()
        return state if state.get("state") == "downloading" and state.get("percent") in (49, 50) and \
            0 < state.get("received", 0) <= state.get("total", 0) // 2 else None
    downloading = wait_for(held, 60, "/health reporting the download at half the file",
                               diagnose=lambda what: "model: %r" % e2e.model_state())
    print("model download seen in /health: %r" % downloading)
    line = wait_tray_status(args.tray_probe, env, r"Downloading speech model: (49|50) %      v" + re.escape(VERSION),
                            "the tray's status line to show the download", shot=Screen(display))
    print("tray status line during the download: %r" % line)
    hub.release()
    wait_for(lambda: e2e.model_state().get("state") == "ready", 120, "/health reporting the model ready",
                 diagnose=lambda what: "model: %r" % e2e.model_state())
    status, answer = e2e.post("/transcribe", e2e.silence_wav(), {"Content-Type": "audio/wav", "X-TOVIK-Language": "auto"},
                              timeout=120)
    check(status == 200 and answer.get("ok") is True, "/transcribe after the download: %d %r" % (status, answer))
    return hub


def main():
    args = arguments_or_skip()
    display = os.environ["DISPLAY"]
    # Nothing listens at the hub's address until the first install has completed without it.
    address = e2e.Unreachable()
    hub = None
    env = dict(os.environ, HF_ENDPOINT=address.endpoint)
    local_win, local = windows_folder("LOCALAPPDATA")
    _, roaming = windows_folder("APPDATA")
    profile_win, profile = windows_folder("USERPROFILE")
    install = os.path.join(local, "Tovik-AI-Sayvo")
    install_win = local_win + "\\Tovik-AI-Sayvo"
    chrome_dir = os.path.join(local, "Google", "Chrome", "Application")
    os.makedirs(chrome_dir, exist_ok=True)
    shutil.copy(args.probe, os.path.join(chrome_dir, "chrome.exe"))
    chrome_log = os.path.join(chrome_dir, "chrome-arguments.txt")
    tray = os.path.join(install, "Tovik AI Sayvo.exe")

    def stop_product():
        if os.path.exists(tray):
            wine(tray, "--request-quit", env=env, timeout=60)
        wait_health(False, 20)
        wait_tray_ended(install)

    # A fresh install: an earlier test in this prefix may have left its installation (a kept
    # language would then be read back).
    stop_product()
    shutil.rmtree(install, ignore_errors=True)
    try:
        # 1. --silent: no prompt, no boxes, no Chrome; the exit status says what happened.
        started = time.time()
        status, out, err = wine(args.launcher, "--silent", env=env, timeout=600)
        print("silent install under Wine: %.1f s" % (time.time() - started))
        log = read(os.path.join(install, "Logs", "install.log")) if os.path.exists(
            os.path.join(install, "Logs", "install.log")) else "<no log>"
        check(status == 0, "silent install status %d:\n%s\n%s" % (status, log, err[-2000:]))
        for name in ("ai_sayvo_server.exe", "speech_worker.exe", "silero_vad_v5.bin", "Tovik AI Sayvo.exe",
                     "Tovik AI Sayvo.exe.manifest", "sayvo-extension\\manifest.json", "assets\\full-app-icon.ico",
                     "setup-url.txt", "update-url.txt", "README.txt", "language-selection.txt"):
            check(os.path.exists(os.path.join(install, *name.split("\\"))), "not installed: " + name)
        check(read(os.path.join(install, "language-selection.txt")) == "auto\n", "language file")
        check("Windows system-tray control reported READY (PID " in log, "no READY:\n" + log)
        check("Silent install: Chrome setup skipped." in log, log)
        check(read(os.path.join(install, "tray.ready")) == "ready", "tray.ready")
        check(wait_health(True, 5), "the helper does not answer /health")
        started = time.time()
        hub = background_download(args, display, install, address, env, log)
        print("model fetched in the background after the install without the hub: %.1f s" % (time.time() - started))
        hub.slow_seconds = 4.0  # the interactive install's progress window is photographed mid-download
        programs = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs")
        # Windows names the folder "Startup"; Wine's prefix spells it "StartUp" on a case-sensitive disk.
        startup = next((os.path.join(programs, n) for n in os.listdir(programs) if n.lower() == "startup"),
                       os.path.join(programs, "Startup"))
        for link in (os.path.join(programs, "Tovik AI Sayvo.lnk"), os.path.join(startup, "Tovik AI Sayvo.lnk")):
            check(os.path.isfile(link), "no shortcut " + link)
            fields = read_link(args.probe, link, env)
            check(fields.get("target", "").lower() == (install_win + "\\Tovik AI Sayvo.exe").lower(),
                      "shortcut target: %r" % fields)
            check(fields.get("folder", "").lower() == install_win.lower(), "shortcut folder: %r" % fields)
            check(fields.get("description") == "Tovik AI Sayvo", "shortcut description: %r" % fields)
            check(fields.get("icon", "").lower().endswith("full-app-icon.ico"), "shortcut icon: %r" % fields)
        _, key, _ = wine("reg", "query", KEY, env=env)
        for expected in ("DisplayName    REG_SZ    Tovik AI Sayvo", "DisplayVersion    REG_SZ    " + VERSION,
                         "Publisher    REG_SZ    Brellun", "NoModify    REG_DWORD    0x1",
                         "NoRepair    REG_DWORD    0x1",
                         'UninstallString    REG_SZ    "%s\\Tovik AI Sayvo.exe" --uninstall' % install_win):
            check(expected.lower() in key.lower(), "uninstall key lacks %r:\n%s" % (expected, key))
        check(not os.path.exists(chrome_log), "the silent install started Chrome")
        check(os.path.isfile(os.path.join(profile, "Tovik AI Sayvo Extension", "manifest.json")),
                  "the visible extension folder was not filled")

        # 2. Interactive: a fresh install whose prompt is answered by clicking Install.
        stop_product()
        shutil.rmtree(install)
        asked = len(hub.requests)
        launcher = subprocess.Popen(["wine", args.launcher], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status, _, err = wine(args.probe, "wait-window", "Tovik AI Sayvo", "60", env=env)
        check(status == 0, "no prompt appeared")
        time.sleep(1.0)
        Screen(display).screenshot("windows-installer-prompt.png")
        status, _, err = wine(args.probe, "click-install", "30", env=env)
        check(status == 0, "could not click Install: " + err)
        status, _, _ = wine(args.probe, "wait-window", "Tovik AI Sayvo Installer", "60", env=env)
        check(status == 0, "no progress window")
        poll(lambda: any(r.endswith("/model.bin") for r in hub.requests[asked:]), 60)
        time.sleep(2.0)
        Screen(display).screenshot("windows-installer-progress.png")
        status, _, _ = wine(args.probe, "wait-window", "Tovik AI Sayvo", "180", env=env)
        check(status == 0, "no final box")
        time.sleep(1.0)
        Screen(display).screenshot("windows-installer-final.png")
        status, _, err = wine(args.probe, "close-box", "Tovik AI Sayvo", "30", env=env)
        check(status == 0, "could not close the final box: " + err)
        launcher.wait(timeout=60)
        log = read(os.path.join(install, "Logs", "install.log"))
        check("ERROR" not in log and "] Installation complete" in log, "interactive install:\n" + log)
        check(wait_health(True, 5), "the helper does not answer after the interactive install")
        calls = read(chrome_log) if os.path.exists(chrome_log) else ""
        print("chrome.exe saw:\n" + calls)
        check("args: --new-window about:blank" in calls, "Chrome was not started for setup:\n" + calls + log)
        # Chrome outlives the tray: it works in the user's folder, not in the install folder.
        folders = [line[len("folder: "):] for line in calls.splitlines() if line.startswith("folder: ")]
        check(folders and all(f.rstrip("\\").lower() == profile_win.rstrip("\\").lower() for f in folders),
                  "Chrome's working folders: %r (the profile is %s)" % (folders, profile_win))
    finally:
        stop_product()
        if hub:
            hub.close()
    return 0


if __name__ == "__main__":
    run(main)
