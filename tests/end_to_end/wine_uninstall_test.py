#!/usr/bin/env python3
"""Uninstall under Wine (run inside the session of scripts/wine-session.sh): the Windows package
installed through the real launcher (--silent: tray and helper running), then the tray program's
--uninstall, as the uninstall entry runs it, answered by clicking in its boxes.

1. Declined: nothing changes, nothing is logged.
2. A copy run from a look-alike folder beside the install directory: the error box, nothing
   deleted, the tray and the helper still running, the uninstall entry kept.
2c. Confirmed while the clean-up copy cannot be made (no temporary folder): the error box, the
   files and the uninstall entry kept.
2d. The uninstall entry deleted by hand: the next uninstall still finds the install directory.
3. Confirmed beside the running tray: the install directory, the visible extension folder, both
   shortcuts, the uninstall entry, the tray and the helper are gone, the clean-up copy in the
   temporary folder and its private folder too; the look-alike folder, another shortcut and the file in the current
   directory are untouched.

usage: wine_uninstall_test.py --launcher EXE --probe EXE --model DIR
Exit status 77 skips (what is missing is printed)."""

import glob
import os
import shutil
import subprocess
import time

import install_end_to_end as e2e
import wine_install_test as wit
from desktop import OUTPUT, Screen, check, poll, read, run, tree, wait_health, windows_path, windows_folder, wine

TITLE = "Tovik AI Sayvo"


def main():
    args = wit.arguments_or_skip()
    display = os.environ["DISPLAY"]
    hub = e2e.Hub(args.model)
    env = dict(os.environ, HF_ENDPOINT=hub.endpoint)
    local_win, local = windows_folder("LOCALAPPDATA")
    _, roaming = windows_folder("APPDATA")
    _, profile = windows_folder("USERPROFILE")
    _, temp = windows_folder("TEMP")
    install = os.path.join(local, "Tovik-AI-Sayvo")
    install_win = local_win + "\\Tovik-AI-Sayvo"
    tray = os.path.join(install, "Tovik AI Sayvo.exe")
    programs = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs")
    # The installer wants Chrome: the probe stands in for it.
    chrome_dir = os.path.join(local, "Google", "Chrome", "Application")
    os.makedirs(chrome_dir, exist_ok=True)
    shutil.copy(args.probe, os.path.join(chrome_dir, "chrome.exe"))

    def probe(*arguments, timeout=120):
        return wine(args.probe, *arguments, env=env, timeout=timeout)

    def key_present():
        status, _, _ = wine("reg", "query", wit.KEY, env=env)
        return status == 0

    def product_processes():
        _, out, _ = probe("processes")
        return [line for line in out.splitlines() if install_win.lower() + "\\" in line.lower()]

    def start_uninstall(program, cwd):
        return subprocess.Popen(["wine", program, "--uninstall"], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answer(button, shot=None):
        status, _, _ = probe("wait-window", TITLE, "60")
        check(status == 0, "no box titled %r" % TITLE)
        time.sleep(1.0)
        if shot:
            Screen(display).screenshot(shot)
        status, _, err = probe("click-button", TITLE, button, "30")
        check(status == 0, "could not click %s: %s" % (button, err))

    try:
        status, _, err = wine(args.launcher, "--silent", env=env, timeout=600)
        check(status == 0, "silent install status %d: %s" % (status, err[-2000:]))
        check(wait_health(True, 10), "the helper does not answer /health")
        startup = next((os.path.join(programs, n) for n in os.listdir(programs) if n.lower() == "startup"),
                       os.path.join(programs, "Startup"))
        links = [os.path.join(programs, "Tovik AI Sayvo.lnk"), os.path.join(startup, "Tovik AI Sayvo.lnk")]
        extension = os.path.join(profile, "Tovik AI Sayvo Extension")
        for path in links + [os.path.join(extension, "manifest.json")]:
            check(os.path.isfile(path), "not installed: " + path)
        check(key_present(), "no uninstall entry")
        check(product_processes(), "no process runs from the install directory")

        # Things beside the product that look like it and must survive.
        look_alike = os.path.join(local, "Tovik-AI-Sayvo-old")
        shutil.copytree(install, look_alike, symlinks=True,
                        ignore=shutil.ignore_patterns("whisper-models", "Logs", "tray.*", "helper.pid"))
        mine = os.path.join(profile, "Tovik AI Sayvo Extension (mine)")
        os.makedirs(mine, exist_ok=True)
        with open(os.path.join(mine, "notes.txt"), "w") as f:
            f.write("mine")
        other_link = os.path.join(programs, "Other.lnk")
        with open(other_link, "w") as f:
            f.write("not ours")
        work = os.path.join(OUTPUT, "uninstall-work")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        with open(os.path.join(work, "keep.txt"), "w") as f:
            f.write("keep")
        kept = {folder: tree(folder) for folder in (look_alike, mine, work)}
        installed = set(tree(install))

        def expect_untouched(what):
            for folder, before in kept.items():
                check(tree(folder) == before, "%s changed %s" % (what, folder))
            check(os.path.exists(other_link), "%s removed another shortcut" % what)

        def expect_installed_still(what):
            missing = sorted(installed - set(tree(install)))
            check(not missing, "%s deleted %s" % (what, missing[:10]))
            for path in links + [os.path.join(extension, "manifest.json")]:
                check(os.path.exists(path), "%s deleted %s" % (what, path))
            check(key_present(), "%s removed the uninstall entry" % what)
            check(wait_health(True, 5), "%s stopped the helper" % what)
            check(probe("has-window-class", "TovikAISayvoWindow")[0] == 0, "%s ended the tray" % what)
            expect_untouched(what)

        # 1. Declined.
        process = start_uninstall(tray, work)
        answer("&No", "windows-uninstall-confirm.png")
        check(process.wait(timeout=60) == 0, "declined uninstall status")
        check("Uninstall requested" not in read(os.path.join(install, "Logs", "controller.log")),
                  "the declined uninstall was logged")
        expect_installed_still("declining")

        # 2. A copy run from a look-alike folder.
        process = start_uninstall(os.path.join(look_alike, "Tovik AI Sayvo.exe"), work)
        answer("&Yes")
        answer("OK", "windows-uninstall-refused.png")
        check(process.wait(timeout=60) == 0, "refused uninstall status")
        refusal = read(os.path.join(look_alike, "Logs", "controller.log"))
        check("Uninstall refused, nothing was deleted: this program runs from " in refusal and
                  "not from the registered install directory " in refusal, "refusal log:\n" + refusal)
        shutil.rmtree(os.path.join(look_alike, "Logs"))  # its own log, the one thing it may write
        expect_installed_still("a copy run from a look-alike folder")

        # 2b. The uninstall entry names a folder that does not exist.
        nowhere = "C:\\nowhere\\Tovik-AI-Sayvo"
        wine("reg", "add", wit.KEY, "/v", "InstallLocation", "/t", "REG_SZ", "/d", nowhere, "/f", env=env)
        process = start_uninstall(tray, work)
        answer("&Yes")
        answer("OK")
        check(process.wait(timeout=60) == 0, "refused uninstall status")
        log = read(os.path.join(install, "Logs", "controller.log"))
        check("Uninstall refused, nothing was deleted: C:\\nowhere\\Tovik-AI-Sayvo is not a folder" in log,
                  "refusal log:\n" + log)
        wine("reg", "add", wit.KEY, "/v", "InstallLocation", "/t", "REG_SZ", "/d", install_win, "/f", env=env)
        expect_installed_still("a missing install directory")

        # 2c. The clean-up step cannot be handed over (no temporary folder to copy it into): the
        # uninstall entry stays, so the uninstall can be started again from the list of installed apps.
        aside = temp.rstrip("/") + ".aside"
        os.rename(temp, aside)
        with open(temp, "w") as f:
            f.write("not a folder")
        try:
            process = start_uninstall(tray, work)
            answer("&Yes")
            answer("OK", "windows-uninstall-handover-failed.png")
            process.wait(timeout=60)
        finally:
            os.remove(temp)
            os.rename(aside, temp)
        check(key_present(), "a failed hand-over removed the uninstall entry")
        # The tray and the helper were ended for the removal: the files they keep while they
        # run go with them.
        missing = sorted(installed - set(tree(install)) - {"helper.pid", "tray.pid", "tray.ready"})
        check(not missing, "a failed hand-over deleted %s" % missing[:10])
        expect_untouched("a failed hand-over")
        # It ended the tray and the helper for the removal: both are started again for what follows.
        subprocess.Popen(["wine", tray], env=env, cwd=install, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        check(wait_health(True, 60), "the helper does not answer after the tray was started again")

        # 2d. The entry is gone, as an uninstall of an earlier version left it when its clean-up
        # failed: the uninstall finds the install directory all the same (the folder checks guard it).
        wine("reg", "delete", wit.KEY, "/f", env=env)
        check(not key_present(), "the uninstall entry could not be deleted for the test")

        # 3. Confirmed, beside the running tray, while another program holds a file of the
        # extension folder open: everything else goes, and the box names what is left.
        held = os.path.join(extension, "held-open.js")
        with open(held, "w") as f:
            f.write("held")
        held_win = windows_path(held)
        holder = subprocess.Popen(["wine", args.probe, "hold-open", held_win, "45"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        started = time.time()
        process = start_uninstall(tray, work)
        answer("&Yes")
        check(process.wait(timeout=60) == 0, "uninstall status")
        gone = poll(lambda: not os.path.lexists(install), 60)
        print("uninstall under Wine: %.1f s" % (time.time() - started))
        check(gone, "the install directory is still there: %r" % sorted(tree(install))[:20])
        answer("OK", "windows-uninstall-leftovers.png")
        holder.wait(timeout=60)
        check(sorted(tree(extension)) == ["held-open.js"], "extension folder: %r" % tree(extension))
        shutil.rmtree(extension)
        for path in links + [extension]:
            check(not os.path.lexists(path), "not removed: " + path)
        check(not key_present(), "the uninstall entry is still there")
        check(wait_health(False, 10), "the helper still answers")
        check(probe("has-window-class", "TovikAISayvoWindow")[0] != 0, "a tray window is still there")
        check(not product_processes(), "still running: %r" % product_processes())
        # The copy deletes itself when its last handle closes. Its private folder goes the same
        # way on Windows (a directory handle opened delete-on-close); Wine 8 leaves the emptied
        # folder, so what must be gone is every file in it.
        def copies():
            folders = glob.glob(os.path.join(temp, "tovik-uninstall-cleanup-*"))
            return [path for folder in folders for path in glob.glob(os.path.join(folder, "*"))]
        check(poll(lambda: not copies(), 20), "the clean-up copy is left: %r" % copies())
        expect_untouched("the uninstall")
    finally:
        if os.path.exists(tray):
            wine(tray, "--request-quit", env=env, timeout=60)
        hub.close()
    return 0


if __name__ == "__main__":
    run(main)
