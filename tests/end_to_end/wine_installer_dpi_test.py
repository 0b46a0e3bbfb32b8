#!/usr/bin/env python3
"""The Windows installer's windows at 100, 150 and 200 % under Wine (inside the session of
scripts/wine-session.sh), without installing: installer_ui_probe shows the installer's own
update prompt (its longest question) and progress window (its longest status), and reports
each control's place, font and the room its text needs. Wine takes the scale from
HKCU\\Control Panel\\Desktop LogPixels when a program starts; the values set here are removed
at the end (the test prefix of scripts/wine-session.sh has neither).
At 100 % each window then gets the WM_DPICHANGED for 200 % that Windows sends when a window
moves to a monitor of another scale. Screenshots of each.

usage: wine_installer_dpi_test.py --probe EXE
Exit status 77 skips (what is missing is printed)."""

import argparse
import os
import re
import shutil
import subprocess
import tempfile

from desktop import OUTPUT, Screen, check, run, tools_or_skip, wine_session_or_skip

LOG_PIXELS = (r"Control Panel\Desktop", "LogPixels")
MANAGED = (r"Software\Wine\X11 Driver", "Managed")


def windows_path(path):
    """The prefix's drive Z: is the Linux root (asking winepath would start Wine once more)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def registry(values):
    """Sets (a number or a string) or deletes (None) values of HKEY_CURRENT_USER, all in one
    start of Wine's regedit: {(key, name): value}."""
    lines = ["REGEDIT4", ""]
    for key in sorted({key for key, _ in values}):
        lines.append("[HKEY_CURRENT_USER\\%s]" % key)
        for (where, name), value in sorted(values.items()):
            if where == key:
                data = "-" if value is None else "dword:%08x" % value if isinstance(value, int) else '"%s"' % value
                lines.append('"%s"=%s' % (name, data))
        lines.append("")
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as f:
        f.write("\r\n".join(lines))
    try:
        done = subprocess.run(["wine", "regedit", "/s", windows_path(f.name)], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=120, check=False)
        check(done.returncode == 0, "regedit %r: %s" % (values, done.stderr))
    finally:
        os.unlink(f.name)


def show(args, screen, scratch, name, dpi_change=None):
    """One probe run: the prompt, then the progress window (each also after a move to
    `dpi_change`), reported and photographed as windows-installer-<window>-<name>.png.
    Returns the reports by window name."""
    folder = os.path.join(scratch, name)
    os.makedirs(folder)
    command = ["wine", args.probe, windows_path(folder)]
    windows = ("prompt", "progress")
    if dpi_change:
        command.append(str(dpi_change))
        windows = ("prompt", "prompt-moved", "progress", "progress-moved")
    reports = {}
    with tempfile.TemporaryFile() as out:
        probe = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        try:
            for window in windows:
                report = os.path.join(folder, window + ".txt")
                screen.wait_for(lambda: os.path.exists(report) or probe.poll() is not None, 60,
                                "the %s window" % window)
                check(os.path.exists(report), "the probe ended without showing the %s window" % window)
                shot = "windows-installer-%s-%s.png" % (window, name)
                screen.screenshot(shot)
                with open(report) as f:
                    reports[window] = f.read()
                shutil.copy(report, os.path.join(OUTPUT, shot.replace(".png", ".txt")))
                with open(report + ".close", "w"):
                    pass
                check(reports[window].rstrip().endswith("fits 1"), "%s does not fit:\n%s" % (shot, reports[window]))
            check(probe.wait(timeout=60) == 0, "the probe failed")
        finally:
            if probe.poll() is None:
                probe.kill()
        out.seek(0)
        answer = out.read().decode("utf-8", "replace")
    check("answer cancel" in answer, "the prompt was not cancelled: %r" % answer)
    return reports


def font_height(report):
    heights = {int(h) for h in re.findall(r" font (\d+) ", report)}
    check(len(heights) == 1, "the controls have different fonts:\n" + report)
    return heights.pop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()
    wine_session_or_skip()
    tools_or_skip("import")
    screen = Screen(os.environ["DISPLAY"])
    scratch = tempfile.mkdtemp(prefix="tovik-installer-dpi-")
    # This display has no window manager: Wine's X11 driver would wait seconds for one at each
    # window shown or closed. Unmanaged, Wine draws the frame and caption itself (seen in the
    # screenshots) and waits for nobody.
    registry({LOG_PIXELS: 96, MANAGED: "N"})
    fonts = {}
    try:
        reports = {}
        for percent, dpi in ((100, 96), (150, 144), (200, 192)):
            if dpi != 96:
                registry({LOG_PIXELS: dpi})
            # At 100 % the windows are also moved to a monitor of 200 % (WM_DPICHANGED).
            reports[percent] = show(args, screen, scratch, str(percent), dpi_change=192 if percent == 100 else None)
            fonts[percent] = font_height(reports[percent]["prompt"])
            check(font_height(reports[percent]["progress"]) == fonts[percent],
                      "prompt and progress fonts differ at %d %%" % percent)
            print("%d %%: font %d px" % (percent, fonts[percent]))
            for window, report in reports[percent].items():
                print("%s:\n%s" % (window, report))
        # The font follows the scale (rounding aside), so the layout was made for it.
        for percent in (150, 200):
            check(abs(fonts[percent] - fonts[100] * percent / 100) <= 2, "fonts by scale: %r" % fonts)
        # Windows moved to a monitor of 200 % are laid out anew for it.
        for window in ("prompt-moved", "progress-moved"):
            check(abs(font_height(reports[100][window]) - fonts[200]) <= 1,
                      "after WM_DPICHANGED:\n" + reports[100][window])
    finally:
        # The test prefix's defaults: neither value is set.
        registry({LOG_PIXELS: None, MANAGED: None})
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    run(main)
