#!/usr/bin/env python3
"""Uninstall on Linux: the real package installed through the real launcher into a private home
and XDG folders (tray and helper running), then the tray program's --uninstall mode, as the
menu entry's Uninstall action runs it, answered on a private X display.

usage: uninstall_end_to_end.py --launcher FILE --model DIR
(run on an X display: with_xvfb.sh gives a private one)

1. Declined: nothing changes, nothing is logged.
2. A copy run from a look-alike folder beside the install directory, and the installed copy with
   the registered place pointing at a folder that does not exist: the error box, nothing deleted,
   the tray and the helper still running.
3. Confirmed: the install directory, the visible extension folder, both desktop entries, the tray
   and the helper are gone; the look-alike folders, the other desktop entry and the file in the
   current directory are untouched.
Screenshots of the boxes go to the test's output folder. Exit status 77 skips (what is missing is printed)."""

import os
import shutil
import subprocess
import tempfile
import time

import install_end_to_end as e2e
from desktop import Screen, check, health, pid_alive, read, run, tree, wait_for

TITLE = "Tovik AI Sayvo"


def product_processes(install):
    ours = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if exe.startswith(install + "/"):
                ours.append((int(entry), exe))
    return ours


def answer_box(display, program, key, shot=None, timeout=60):
    """Waits for the tray program's box, saves a screenshot, presses `key` and waits for that box
    to close (the next box has the same title); returns the box's id."""
    screen = Screen(display)
    box = screen.wait_window(TITLE, timeout=timeout, what="the uninstaller's box")
    if shot:
        screen.screenshot(shot, settle=0.8)
    screen.answer(box, key)
    return box


def run_uninstall(program, env, display, cwd):
    return subprocess.Popen([program, "--uninstall"], env=dict(env, DISPLAY=display), cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finished(process, seconds=60):
    out, err = process.communicate(timeout=seconds)
    return process.returncode, out.decode("utf-8", "replace") + err.decode("utf-8", "replace")


def flow(args, display):
    root = tempfile.mkdtemp(prefix="tovik-uninstall-")
    hub = e2e.Hub(args.model)
    home = e2e.Home(root, hub)
    try:
        status, stdout, stderr, seconds = e2e.run_launcher(args.launcher, home.env, ["--silent"], display=display)
        print("silent install on the desktop: %.1f s" % seconds)
        check(status == 0, "install failed:\n%s%s%s" % (home.log(), stdout, stderr))
        tray_pid = e2e.expect_installed(home, hub)
        install = home.install
        program = os.path.join(install, "Tovik AI Sayvo")
        controller_log = os.path.join(install, "Logs", "controller.log")
        menu_entry = os.path.join(home.data, "applications", "tovik-ai-sayvo.desktop")
        autostart_entry = os.path.join(home.config, "autostart", "tovik-ai-sayvo.desktop")
        extension = os.path.join(home.home, "Tovik AI Sayvo Extension")

        # Things beside the product that look like it and must survive.
        look_alike = os.path.join(home.data, "Tovik-AI-Sayvo-old")
        shutil.copytree(install, look_alike, symlinks=True,
                        ignore=shutil.ignore_patterns("whisper-models", "Logs", "tray.*", "helper.pid"))
        mine = os.path.join(home.home, "Tovik AI Sayvo Extension (mine)")
        os.makedirs(mine)
        with open(os.path.join(mine, "notes.txt"), "w") as f:
            f.write("mine")
        other_entry = os.path.join(home.data, "applications", "other.desktop")
        with open(other_entry, "w") as f:
            f.write("[Desktop Entry]\nName=Other\n")
        work = os.path.join(root, "work")
        os.makedirs(work)
        with open(os.path.join(work, "keep.txt"), "w") as f:
            f.write("keep")
        kept = {folder: tree(folder) for folder in (look_alike, mine, work)}
        installed = tree(install)

        def expect_untouched(what):
            for folder, before in kept.items():
                check(tree(folder) == before, "%s changed %s" % (what, folder))
            check(os.path.exists(other_entry), "%s removed another desktop entry" % what)

        def expect_installed_still(what):
            now = tree(install)
            missing = sorted(set(installed) - set(now))
            check(not missing, "%s deleted %s" % (what, missing[:10]))
            for path in (menu_entry, autostart_entry, os.path.join(extension, "manifest.json")):
                check(os.path.exists(path), "%s deleted %s" % (what, path))
            check(pid_alive(tray_pid), "%s ended the tray" % what)
            answer = health(2.0)
            check(answer is not None and answer.get("service") == "AI Sayvo", "%s stopped the helper" % what)
            expect_untouched(what)

        # 1. Declined: "No" is the default button.
        process = run_uninstall(program, home.env, display, work)
        answer_box(display, program, "Return", "linux-uninstall-confirm.png")
        status, output = finished(process)
        check(status == 0, "declined uninstall status %d: %s" % (status, output))
        check("Uninstall requested" not in read(controller_log), "the declined uninstall was logged")
        expect_installed_still("declining")

        # 2a. A copy of the program in the look-alike folder: not the registered install directory.
        process = run_uninstall(os.path.join(look_alike, "Tovik AI Sayvo"), home.env, display, work)
        answer_box(display, program, "alt+y")
        answer_box(display, program, "Return", "linux-uninstall-refused.png")
        status, output = finished(process)
        check(status == 0, "refused uninstall status %d: %s" % (status, output))
        refusal = read(os.path.join(look_alike, "Logs", "controller.log"))
        check("Uninstall refused, nothing was deleted: this program runs from %s, not from the registered "
                  "install directory %s" % (look_alike, install) in refusal, "refusal log:\n" + refusal)
        shutil.rmtree(os.path.join(look_alike, "Logs"))  # its own log, the one thing it may write
        expect_installed_still("a copy run from a look-alike folder")

        # 2b. The installed copy, but the registered place does not exist.
        elsewhere = os.path.join(root, "elsewhere")
        os.makedirs(elsewhere)
        process = run_uninstall(program, dict(home.env, XDG_DATA_HOME=elsewhere), display, work)
        answer_box(display, program, "alt+y")
        answer_box(display, program, "Return")
        status, output = finished(process)
        check(status == 0, "refused uninstall status %d: %s" % (status, output))
        log = read(controller_log)
        check("Uninstall refused, nothing was deleted: %s is not a folder" % os.path.join(
            elsewhere, "Tovik-AI-Sayvo") in log, "refusal log:\n" + log)
        check(os.listdir(elsewhere) == [], "something was written to the wrong place")
        expect_installed_still("a missing install directory")

        # 3. Confirmed, beside the running tray.
        started = time.time()
        process = run_uninstall(program, home.env, display, work)
        answer_box(display, program, "alt+y")
        status, output = finished(process)
        print("uninstall: %.1f s" % (time.time() - started))
        check(status == 0, "uninstall status %d: %s" % (status, output))
        for path in (install, extension, menu_entry, autostart_entry):
            check(not os.path.lexists(path), "not removed: " + path)
        # Ended processes go a moment after the uninstaller returns (a loaded machine reaps late).
        wait_for(lambda: not pid_alive(tray_pid), 30, "the end of the running tray")
        wait_for(lambda: not product_processes(install), 30, "the end of the product's processes")
        wait_for(lambda: health(1.0) is None, 30, "the helper's end (it still answers)")
        expect_untouched("the uninstall")
        check(os.path.exists(os.path.join(look_alike, "Tovik AI Sayvo")), "the look-alike folder was touched")
    finally:
        home.stop_product()
        hub.close()
    shutil.rmtree(root, ignore_errors=True)


def main():
    args, display = e2e.arguments_or_skip()
    flow(args, display)
    return 0


if __name__ == "__main__":
    run(main)
