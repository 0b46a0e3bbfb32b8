#!/usr/bin/env python3
"""The Windows tray program end to end under Wine (run inside scripts/wine-session.sh's
session: a private prefix and X display): the real tray and the real Windows helper in a
scratch install directory, the menu opened through the icon's callback message and read
back from its popup window by tray_probe.exe, and a screenshot of the open menu.

usage: wine_tray_test.py <tray.exe> <helper.exe> <worker.exe> <tray_probe.exe> <assets> <fake chrome.exe>
Exit status 77 (skipped) without wine, a display or ImageMagick's import."""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import desktop
from desktop import BUILD_NUMBER, OUTPUT, VERSION, Screen, health, windows_folder, windows_path, wine_session_or_skip

wine_session_or_skip()

TRAY, HELPER, WORKER, PROBE, ASSETS, FAKE_CHROME = (os.path.abspath(p) for p in sys.argv[1:7])
del sys.argv[1:7]
SHOTS = OUTPUT
PORT = desktop.HELPER_PORT

SCREEN = Screen(os.environ["DISPLAY"])
# A time-out says what the display showed: a screenshot and the visible windows.
wait_for = SCREEN.wait_for


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def labels(items):
    return ["-" if item["separator"] else item["label"] for item in items]


def checked(items):
    return [item["label"] for item in items if item["checked"]]


class WineTrayTest(desktop.ScratchInstall, unittest.TestCase):
    def setUp(self):
        if health():
            self.skipTest(f"something already answers on port {PORT}")
        self.make_install("tovik-tray-wine-", TRAY, (HELPER, WORKER), os.path.join(ASSETS, "app-icon.ico"))
        self.process = None
        os.makedirs(SHOTS, exist_ok=True)

    def tearDown(self):
        if self.process and self.process.poll() is None:
            subprocess.run(["wine", self.tray, "--request-quit"], timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def wine(self, *arguments, timeout=60):
        status, out, err = desktop.wine(*arguments, timeout=timeout)
        return subprocess.CompletedProcess(arguments, status, out, err)

    def probe(self, *arguments):
        result = self.wine(PROBE, *arguments)
        self.assertEqual(result.returncode, 0, f"tray_probe {' '.join(arguments)}")
        return result.stdout

    def popups(self):
        return json.loads(self.probe("read-menu"))

    def open_menu(self):
        self.probe("open-menu")
        return self.popups()[0]

    def click(self, *path, screenshot=None):
        """Opens the menu and clicks through it with the mouse, as a user does."""
        self.probe("open-menu")
        for index, label in enumerate(path):
            if screenshot and index == len(path) - 1:
                subprocess.run(["import", "-window", "root", screenshot], check=False, timeout=30)
            for popup in reversed(self.popups()):
                item = next((i for i in popup if i["label"] == label), None)
                if item is not None:
                    left, top, right, bottom = item["rect"]
                    self.probe("click-at", str((left + right) // 2), str((top + bottom) // 2))
                    break
            else:
                self.fail(f"no menu item {label!r}")

    def test_tray_under_wine(self):
        self.process = subprocess.Popen(["wine", self.tray], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The tray writes its markers, then its READY line.
        wait_for(lambda: os.path.exists(self.path("tray.pid")) and "Tray READY" in self.log(), 60,
                 "tray.pid and the tray's READY line")
        self.assertEqual(self.read("tray.ready"), "ready")
        self.assertRegex(self.read("tray.pid"), r"^\d+$")
        log = self.log()
        self.assertRegex(log, r"\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] Controller starting version=%s build=%d\r\n"
                         % (re.escape(VERSION), BUILD_NUMBER))
        self.assertRegex(log, r"Tray READY pid=%s hwnd=0x[0-9A-F]+ taskbarCreatedMsg=0x[0-9A-F]+\r\n"
                         % self.read("tray.pid"))

        wait_for(health, 60, "the helper's health answer")
        self.assertRegex(self.read("helper.pid"), r"^\d+$")

        # A second copy logs and leaves with 0.
        self.assertEqual(self.wine(self.tray).returncode, 0)
        self.assertIn("Second normal tray launch ignored because an instance is already running", self.log())

        # The menu, read back from its popup window; the status line follows the helper.
        # The scratch install has no speech model and no hub to fetch one from, so a running
        # helper's line names the model's state instead.
        running = ("Status: Running      v" + VERSION, "Speech model: waiting to download      v" + VERSION)

        def running_menu():
            menu = self.open_menu()
            if menu[0]["label"] in running:
                return menu
            self.probe("escape")
            time.sleep(0.5)
            return None
        menu = wait_for(running_menu, 40, "the status line to say the helper runs")
        # The icon chosen with the keyboard, or selected, opens the same menu.
        self.probe("escape")
        for how in ("keyboard", "select"):
            time.sleep(0.5)  # past the pause that makes a double-click's two clicks one menu
            self.probe("open-menu", how)
            # The status line may move with the model's download retries; the items may not.
            self.assertEqual(labels(self.popups()[0])[1:], labels(menu)[1:], how)
            self.probe("escape")
        self.open_menu()
        shot = os.path.join(SHOTS, "tray-menu-windows.png")
        subprocess.run(["import", "-window", "root", shot], check=False, timeout=30)
        self.probe("escape")
        self.assertEqual(labels(menu), [menu[0]["label"], "Voice", "Dictation Language", "-",
                                        "Check for Updates...", "Restart Sayvo", "User Manual", "-",
                                        "Uninstall Tovik AI Sayvo...", "Quit Tovik AI Sayvo"])
        self.assertTrue(menu[0]["disabled"])
        self.assertEqual(menu[0]["id"], 1001)
        self.assertEqual([item["id"] for item in menu if item["id"]], [1001, 1002, 1003, 1004, 1005, 1006])
        voices, languages = menu[1]["children"], menu[2]["children"]
        self.assertEqual(voices[0]["label"], "System Default")
        self.assertEqual(voices[0]["id"], 1010)
        self.assertEqual(checked(voices), ["System Default"])
        self.assertEqual(len(languages), 16)
        self.assertEqual([item["id"] for item in languages], list(range(1100, 1116)))
        self.assertEqual(languages[13]["label"], "العربية - Arabic")
        self.assertEqual(checked(languages), ["English"])

        # Choosing a language writes the shared file.
        self.click("Dictation Language", "Français - French",
                   screenshot=os.path.join(SHOTS, "tray-menu-languages-windows.png"))
        wait_for(lambda: os.path.exists(self.path("language-selection.txt")), 10, "the language file")
        self.assertEqual(self.read("language-selection.txt"), "fr\n")
        self.assertIn("Tray command selected: 1104", self.log())
        self.assertIn("Speech language selected: fr", self.log())
        menu = self.open_menu()
        self.assertEqual(checked(menu[2]["children"]), ["Français - French"])
        self.probe("escape")

        # Restart from the menu.
        self.click("Restart Sayvo")
        wait_for(lambda: "Restart completed" in self.log(), 60, "the restart")
        self.assertIn("Restart requested from tray", self.log())
        wait_for(health, 10, "the restarted helper")

        # Explorer's restart: the icon comes back.
        self.probe("taskbar-created")
        self.assertIn("Explorer taskbar recreated; restoring tray icon", self.log())
        self.assertNotIn("Tray restore failed", self.log())

        # --request-quit asks the running copy to quit; it stops the helper.
        self.assertEqual(self.wine(self.tray, "--request-quit").returncode, 0)
        self.assertEqual(self.process.wait(timeout=60), 0)
        log = self.log()
        self.assertIn("Quit requested", log)
        self.assertTrue(log.endswith("Tray message loop ended cleanly\r\n"), log[-300:])
        wait_for(lambda: not health(), 10, "the helper to stop")
        for marker in ("tray.ready", "tray.pid", "helper.pid"):
            self.assertFalse(os.path.exists(self.path(marker)), marker)
        self.assertEqual(self.wine(self.tray, "--request-quit").returncode, 1)
        print(f"\nscreenshots of the open tray menu: {SHOTS}", file=sys.stderr)

    def test_finish_uninstall_started_by_hand_ends_and_removes_nothing(self):
        """The clean-up mode takes only a real handle to another process and an install directory:
        a made-up number, this process's own pseudo-handle (-1) or another folder ends no program
        run from that folder and removes nothing."""
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        runner = os.path.join(elsewhere, "runs-from-here.exe")
        shutil.copy2(PROBE, runner)
        holder = subprocess.Popen(["wine", runner, "hold-foreground", "300"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "holding")
            pseudo = str(2 ** 64 - 1)
            for handle, folder in ((pseudo, elsewhere), (pseudo, self.install), ("12345", elsewhere)):
                result = self.wine(self.tray, "--finish-uninstall", handle, windows_path(folder), timeout=120)
                case = f"--finish-uninstall {handle} {folder}"
                self.assertEqual(result.returncode, 1, case)
                self.assertIsNone(holder.poll(), f"{case} ended a program run from the folder")
                self.assertTrue(os.path.exists(runner), case)
                self.assertTrue(os.path.exists(self.tray), case)
        finally:
            holder.kill()
            holder.wait(timeout=30)

    def chrome_folder(self):
        _, local = windows_folder("LOCALAPPDATA")
        return os.path.join(local, "Google", "Chrome", "Application")

    def wait_chrome_ended(self, folder):
        # The stand-in ends a second after typing stops, or 15 s after it started; a copy
        # still running would take the next start's window over, as Chrome does.
        wait_for(lambda: not os.path.exists(os.path.join(folder, "running.txt")), 30, "the stand-in Chrome to end")

    def test_open_extensions_types_only_into_the_chrome_window(self):
        folder = self.chrome_folder()
        self.wait_chrome_ended(folder)
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(FAKE_CHROME, os.path.join(folder, "chrome.exe"))
        typed = os.path.join(folder, "typed.txt")
        try:
            result = self.wine(self.tray, "--open-extensions", timeout=90)
            self.assertEqual(result.returncode, 0)
            with open(os.path.join(folder, "arguments.txt")) as f:
                self.assertTrue(f.read().endswith("--new-window about:blank"))
            self.assertIn("navigation to chrome://extensions/ typed into its window", self.log())
            try:
                wait_for(lambda: read_text(typed) == "chrome://extensions/", 10, "the address in Chrome's field")
            except AssertionError as error:
                raise AssertionError(f"{error}; the field holds {read_text(typed)!r}") from None
            self.wait_chrome_ended(folder)
            os.remove(typed)

            # Another program keeps the keyboard (a chat window being typed in): nothing is typed anywhere.
            thief = subprocess.Popen(["wine", PROBE, "hold-foreground", "15"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
            self.assertEqual(thief.stdout.readline().strip(), "holding")
            result = self.wine(self.tray, "--open-extensions", timeout=90)
            self.assertEqual(result.returncode, 0)
            self.assertIn("did not keep the keyboard, so chrome://extensions/ was not typed", self.log())
            output, _ = thief.communicate(timeout=60)
            self.assertEqual(output.strip(), "typed:")
            with open(typed) as f:
                self.assertEqual(f.read(), "")
        finally:
            try:
                self.wait_chrome_ended(folder)
            finally:
                shutil.rmtree(os.path.join(folder, os.pardir, os.pardir), ignore_errors=True)

    def test_open_extensions_leaves_a_running_chromes_windows_alone(self):
        # A Chrome that already runs opens the new window in its own process, beside the
        # user's windows: the address goes into the new window only.
        folder = self.chrome_folder()
        self.wait_chrome_ended(folder)
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(FAKE_CHROME, os.path.join(folder, "chrome.exe"))
        typed, typed_new = os.path.join(folder, "typed.txt"), os.path.join(folder, "typed-new.txt")
        running = subprocess.Popen(["wine", os.path.join(folder, "chrome.exe"), "--stay-open"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: read_text(typed) is not None, 60, "the running Chrome's window")
            result = self.wine(self.tray, "--open-extensions", timeout=90)
            self.assertEqual(result.returncode, 0)
            self.assertIn("navigation to chrome://extensions/ typed into its window", self.log())
            try:
                wait_for(lambda: read_text(typed_new) == "chrome://extensions/", 10, "the address in the new window")
            except AssertionError as error:
                raise AssertionError(f"{error}; the new window holds {read_text(typed_new)!r}, "
                                     f"the user's window {read_text(typed)!r}") from None
            self.assertEqual(read_text(typed), "", "the user's own window was typed into")
        finally:
            try:
                running.wait(timeout=90)
            except subprocess.TimeoutExpired:
                running.kill()
            shutil.rmtree(os.path.join(folder, os.pardir, os.pardir), ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
