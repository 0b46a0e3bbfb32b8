"""What the desktop tests share: waiting for a state, and the X windows of a private display
found, answered and photographed.

Every wait is for the state itself (a file written, a window id gone), never for a title that the
next step may reuse: the product shows one box after another under the same title, and on an idle
machine the next one is up before a poll could see none. A wait that runs out says what was on
the screen: a screenshot and the list of visible windows, both named in the failure.

The CMake test entries put this folder on PYTHONPATH."""
import os
import re
import subprocess
import time


# The WM_WINDOW_ROLE of the tray's control window.
CONTROL_ROLE = "tovik-control"


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, timeout, what, diagnose=None):
    """Polls `condition` until it returns something true and returns that; on time-out raises
    Failure naming `what`, with what `diagnose()` says about the screen."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    message = f"timed out waiting for {what}"
    if diagnose is not None:
        message += "\n" + diagnose(what)
    raise Failure(message)


class Screen:
    """One X display seen through xdotool and ImageMagick's import."""

    def __init__(self, display, shots):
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
