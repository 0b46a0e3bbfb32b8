#!/usr/bin/env python3
"""The real package through the real launcher, with a private home and XDG folders, a fake
Chromium that records its arguments and a local model hub serving a small random-weight model.

usage: install_end_to_end.py --launcher FILE --model DIR
(run on an X display: with_xvfb.sh gives a private one with a window manager and session bus)

1. Without a display: progress lines on the terminal; the installed tree, the desktop entries,
   the language file and the model in the hub layout; the tray is left for the next sign-in.
2. On the display: the prompt answered with Enter, the progress window and the final box
   (screenshots), the tray READY, the helper healthy, Chrome on its extensions page.
3. A --silent update: the language kept, nothing downloaded, the tray restarted, Chrome left alone,
   the visible extension folder emptied without following a link out of it.
4. A failed update (a special file the copy cannot take): exit 1, the previous copy restored and
   running again. Then the installed copy made newer than this package: run by hand, the prompt
   says the package is older and Enter keeps the installed copy; started as the updater starts it
   (--started-by-updater), a box refuses the older package. Both leave the running product alone.
   Last, an update that fails after the copy (the login entry cannot be written): exit 1, the
   product started again and the message saying so.
5. No hub at install time: the install completes (final box screenshot), the tray and helper run,
   /speak works, /health reports the failed model download and /transcribe refuses; then the hub
   comes up, its first model.bin answer held halfway (the tray's window with the download's
   status line photographed), then cut there: the helper resumes it with a range request,
   /health shows the progress and the model ready, and /transcribe works.
Exit status 77 skips (what is missing is printed)."""

import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

from desktop import (CONTROL_ROLE, OUTPUT, VERSION, Screen, arguments, check, health, installed_product_or_skip,
                     pid_alive, poll, port_free, read, run, wait_for, x_display_or_skip)

REVISION = "0123456789abcdef0123456789abcdef01234567"


class Hub:
    """The model hub's resolve/main/<file> answers for both model names, from one folder."""

    def __init__(self, model_dir, fail_model=False, slow_seconds=0.0, port=0, cut_first=False, hold_first=False):
        self.model_dir = model_dir
        self.fail_model = fail_model
        self.slow_seconds = slow_seconds
        self.cut_first = cut_first  # the first model.bin answer stops halfway and the connection closes
        # The first model.bin answer waits halfway until release(): a download in progress
        # stays on screen for as long as a test looks at it.
        self.hold_first = hold_first
        self.holding = threading.Event()  # set once that answer waits
        self.released = threading.Event()
        self.requests = []
        self.ranges = []  # (path, Range header or None)
        hub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                hub.requests.append(self.path)
                parts = self.path.split("/")
                # /Systran/faster-whisper-<name>/resolve/main/<file>
                if len(parts) != 6 or parts[1] != "Systran" or parts[3:5] != ["resolve", "main"]:
                    self.send_error(404)
                    return
                name = parts[5]
                path = os.path.join(hub.model_dir, name)
                if hub.fail_model and name == "model.bin":
                    self.send_error(500)
                    return
                if not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                whole = len(body)
                asked = self.headers.get("Range")
                hub.ranges.append((self.path, asked))
                start = 0
                if asked and asked.startswith("bytes=") and asked.endswith("-") and asked[6:-1].isdigit():
                    start = int(asked[6:-1])
                    if start >= whole:
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % whole)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                self.send_response(206 if start else 200)
                self.send_header("X-Repo-Commit", REVISION)
                self.send_header("ETag", '"%s"' % (name.replace(".", "-") + "-etag"))
                if start:
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, whole - 1, whole))
                self.send_header("Content-Length", str(whole - start))
                self.send_header("Connection", "close")
                self.end_headers()
                body = body[start:]
                hold = cut = False
                if name == "model.bin":
                    hold, hub.hold_first = hub.hold_first, False
                    cut, hub.cut_first = hub.cut_first, False
                half = len(body) // 2
                for part in (body[:half], body[half:]):
                    pieces = 10 if hub.slow_seconds else 1
                    step = max(1, (len(part) + pieces - 1) // pieces)
                    for i in range(0, len(part), step):
                        self.wfile.write(part[i:i + step])
                        self.wfile.flush()
                        if hub.slow_seconds and name == "model.bin":
                            time.sleep(hub.slow_seconds / 20)
                    if hold:
                        hub.holding.set()
                        hub.released.wait(120)
                        hold = False
                    if cut:
                        return

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def endpoint(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def release(self):
        """Lets the held answer go on."""
        self.released.set()

    def close(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()


class Home:
    """A private user: home, XDG folders, temporary folder, PATH with the fake Chrome."""

    def __init__(self, root, hub):
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(root, "run")
        self.tmp = os.path.join(root, "tmp")
        self.bin = os.path.join(root, "bin")
        self.chrome_log = os.path.join(root, "chrome-arguments.txt")
        self.chrome_folders = os.path.join(root, "chrome-folders.txt")  # the working folder of each start
        for folder in (self.home, self.data, self.config, self.tmp, self.bin):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        chrome = os.path.join(self.bin, "chromium")
        with open(chrome, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\npwd >> "%s"\n' % (self.chrome_log, self.chrome_folders))
        os.chmod(chrome, 0o755)
        self.install = os.path.join(self.data, "Tovik-AI-Sayvo")
        self.env = {
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "PATH": self.bin + ":/usr/local/bin:/usr/bin:/bin",
            "HF_ENDPOINT": hub.endpoint,
            "LANG": "C.UTF-8",
        }
        # SPEECHD_ADDRESS: the test's speech-dispatcher address that nothing answers, so the
        # installed product never starts a daemon for this private user (one would outlive the test).
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "SPEECHD_ADDRESS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def chrome_calls(self):
        return read(self.chrome_log).splitlines() if os.path.exists(self.chrome_log) else []

    def log(self):
        return read(os.path.join(self.install, "Logs", "install.log"))

    def tray_pid(self):
        try:
            return int(read(os.path.join(self.install, "tray.pid")).strip())
        except (OSError, ValueError):
            return None

    def stop_product(self):
        """Ends whatever runs from the install folder (tray, helper, workers)."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if exe.startswith(self.install + "/"):
                try:
                    os.kill(int(entry), signal.SIGKILL)
                except OSError:
                    pass
        poll(port_free, 10)


def run_launcher(launcher, env, args=(), display=None, timeout=300):
    environment = dict(env)
    if display:
        environment["DISPLAY"] = display
    started = time.time()
    done = subprocess.run([launcher, *args], env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), \
        time.time() - started


def expect_installed(home, hub, running=True):
    install = home.install
    for name in ("ai_sayvo_server", "speech_worker", "silero_vad_v5.bin", "Tovik AI Sayvo",
                 "sayvo-extension/manifest.json", "sayvo-extension/background.js", "sayvo-extension/content.js",
                 "sayvo-extension/icons/icon16.png", "assets/app-icon.ico", "assets/full-app-icon.ico",
                 "assets/app-icon-256.png", "README.txt", "MANUAL.txt", "UNINSTALL.txt", "setup-url.txt",
                 "update-url.txt", "lib/libdnnl.so.2"):
        check(os.path.exists(os.path.join(install, name)), "not installed: " + name)
    check(not os.path.exists(os.path.join(install, "runtime-bundles")), "runtime-bundles was copied")
    check(read(os.path.join(install, "setup-url.txt")) == "chrome://extensions/\r\n", "setup-url.txt differs")
    check(os.access(os.path.join(install, "ai_sayvo_server"), os.X_OK), "the helper is not executable")
    leftovers = [n for n in os.listdir(home.data) if n.startswith("Tovik-AI-Sayvo.")]
    check(not leftovers, "staging folders left behind: %s" % leftovers)
    # Desktop entries: the menu entry with its Uninstall action, and the autostart entry.
    menu = read(os.path.join(home.data, "applications", "tovik-ai-sayvo.desktop"))
    tray = os.path.join(install, "Tovik AI Sayvo")
    check('Exec="%s"\n' % tray in menu, "menu entry's Exec:\n" + menu)
    # The launcher's actions reach the tray where no tray icon is shown.
    check("Actions=RestartHelper;CheckForUpdates;Uninstall;Quit;\n" in menu, "menu entry's actions:\n" + menu)
    for option in ("--restart-helper", "--check-updates", "--uninstall", "--request-quit"):
        check('Exec="%s" %s\n' % (tray, option) in menu, "no action with %s:\n%s" % (option, menu))
    check("Name=Tovik AI Sayvo\n" in menu and "Type=Application\n" in menu, "menu entry:\n" + menu)
    autostart_file = os.path.join(home.config, "autostart", "tovik-ai-sayvo.desktop")
    autostart = read(autostart_file)
    check('Exec="%s"\n' % tray in autostart, "autostart entry:\n" + autostart)
    # Both entries as the distributions' own validator sees them.
    validator = shutil.which("desktop-file-validate")
    check(validator is not None, "desktop-file-validate is not installed (scripts/install-deps.sh)")
    for entry in (os.path.join(home.data, "applications", "tovik-ai-sayvo.desktop"), autostart_file):
        verdict = subprocess.run([validator, entry], capture_output=True, text=True)
        check(verdict.returncode == 0 and not verdict.stdout.strip(),
              "desktop-file-validate %s:\n%s%s" % (entry, verdict.stdout, verdict.stderr))
    # The model in the hub's cache layout.
    folder = os.path.join(install, "whisper-models", "models--Systran--faster-whisper-base")
    check(read(os.path.join(folder, "refs", "main")) == REVISION, "refs/main")
    model = os.path.join(folder, "snapshots", REVISION, "model.bin")
    check(os.path.islink(model) and os.path.getsize(model) > 10_000_000, "model.bin is not a link to a ready blob")
    check(os.path.isfile(os.path.join(folder, "blobs", "model-bin-etag")), "no model blob")
    check(any(r.endswith("/model.bin") for r in hub.requests), "the hub was not asked for model.bin")
    check(os.path.isfile(os.path.join(home.home, "Tovik AI Sayvo Extension", "manifest.json")),
          "the visible extension folder was not filled")
    if not running:
        check(not os.path.exists(os.path.join(install, "tray.ready")), "a tray was started")
        return None
    # Tray ready, helper healthy.
    check(read(os.path.join(install, "tray.ready")) == "ready", "tray.ready")
    pid = home.tray_pid()
    check(pid is not None and pid_alive(pid), "tray.pid does not name a running tray")
    answer = health()
    check(answer is not None and answer.get("service") == "AI Sayvo", "helper /health: %r" % (answer,))
    # The visible extension folder.
    check(os.path.isfile(os.path.join(home.home, "Tovik AI Sayvo Extension", "manifest.json")),
          "the visible extension folder was not filled")
    return pid


def wait_final_box(screen, launcher, home, prompt, timeout):
    """The installer's final box: the prompt's title again, so the newest such window that is not
    the prompt; a Failure at once if the installer ends first."""
    def final_box():
        check(launcher.poll() is None, "the installer ended without its final box:\n" + home.log())
        boxes = [window for window in screen.windows("Tovik AI Sayvo") if window != prompt]
        return boxes[-1] if boxes else None
    return screen.wait_for(final_box, timeout, "the final box")


def first_install_lines(log):
    for stage in ("Checking the installer package...", "Installing Tovik AI Sayvo files...",
                  "Checking local speech recognition model...",
                  "Preparing local speech recognition (first install can take a few minutes)...",
                  "Installing the Tovik application...", "Enabling Tovik at login...",
                  "Starting Tovik AI Sayvo...", "Preparing Chrome extension setup...",
                  "Opening Chrome to finish setup...", "Installation complete"):
        check("] " + stage + "\n" in log, "log lacks %r:\n%s" % (stage, log))
    check("Downloading model.bin: " in log and "bytes (100%)" in log, "no download progress in the log:\n" + log)


def headless_install(args):
    """No display: progress lines on the terminal; installed and registered, started at the next sign-in."""
    root = tempfile.mkdtemp(prefix="tovik-install-headless-")
    hub = Hub(args.model)
    home = Home(root, hub)
    try:
        status, stdout, stderr, seconds = run_launcher(args.launcher, home.env)
        print("first install without a display: %.1f s" % seconds)
        log = home.log()
        check(status == 0 and "ERROR" not in log, "headless install failed:\n%s%s%s" % (log, stdout, stderr))
        first_install_lines(log)
        check("No desktop session: the tray program starts at the next desktop sign-in." in log, log)
        check("[100%] Installation complete" in stdout, "no progress lines on the terminal:\n" + stdout)
        check("Downloading the speech model: " in stdout, "no download progress on the terminal:\n" + stdout)
        check("Finish Chrome setup:" in stdout and "starts at your next desktop sign-in" in stdout,
              "final text:\n" + stdout)
        check(read(os.path.join(home.install, "language-selection.txt")) == "auto\n", "language file")
        expect_installed(home, hub, running=False)
        check(not home.chrome_calls(), "Chrome was opened without a desktop")
    finally:
        home.stop_product()
        hub.close()
    shutil.rmtree(root, ignore_errors=True)


def desktop_install(args, out, display):
    """The prompt and progress window on the display, then an update, then a failed update."""
    root = tempfile.mkdtemp(prefix="tovik-install-desktop-")
    hub = Hub(args.model, slow_seconds=6.0)
    home = Home(root, hub)
    env = dict(home.env, DISPLAY=display)
    screen = Screen(display, out)
    try:
        started = time.time()
        launcher = subprocess.Popen([args.launcher], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        # The prompt and the final box share their title: each step waits for its own window.
        prompt = screen.wait_window("Tovik AI Sayvo", what="the Install prompt")
        screen.screenshot("linux-installer-prompt.png", settle=0.8)
        screen.answer(prompt, "Return")
        screen.wait_window("Tovik AI Sayvo Installer", what="the progress window")
        screen.wait_for(lambda: any(r.endswith("/model.bin") for r in hub.requests), 60, "the model's download")
        time.sleep(2.5)  # the hub serves slowly on purpose: the counter has moved
        screen.screenshot("linux-installer-progress.png")
        final = wait_final_box(screen, launcher, home, prompt, 120)
        screen.screenshot("linux-installer-final.png", settle=0.8)
        screen.answer(final, "Return")
        launcher.communicate(timeout=30)
        print("first install on the desktop (model served slowly on purpose): %.1f s" % (time.time() - started))
        log = home.log()
        check("ERROR" not in log, "install failed:\n" + log)
        first_install_lines(log)
        check("System-tray control reported READY (PID " in log, "no READY line:\n" + log)
        check(read(os.path.join(home.install, "language-selection.txt")) == "auto\n", "language file")
        first_pid = expect_installed(home, hub)
        calls = home.chrome_calls()
        check(any("chrome://extensions/" in c for c in calls), "Chrome was not opened on its extensions page: %r"
              % calls)
        # Chrome outlives the tray: it must not work in the install folder an uninstall removes.
        folders = read(home.chrome_folders).splitlines()
        check(folders and all(f == home.home for f in folders), "Chrome's working folders: %r" % folders)

        # Update: the language kept, nothing downloaded, the tray restarted, Chrome left alone.
        with open(os.path.join(home.install, "language-selection.txt"), "w") as f:
            f.write("fr\n")
        extension = os.path.join(home.home, "Tovik AI Sayvo Extension")
        outside = os.path.join(root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "keep.txt"), "w") as f:
            f.write("keep")
        os.symlink(outside, os.path.join(extension, "link-out"))
        with open(os.path.join(extension, "stray.js"), "w") as f:
            f.write("old")
        with open(os.path.join(home.install, "sayvo-extension", "from-older-package.js"), "w") as f:
            f.write("older")
        asked = len(hub.requests)
        chrome_calls = len(home.chrome_calls())
        status, stdout, stderr, seconds = run_launcher(args.launcher, home.env, ["--silent"], display=display)
        print("silent update with the model in place: %.1f s" % seconds)
        log = home.log()
        check(status == 0, "update status %d:\n%s%s%s" % (status, log, stdout, stderr))
        check("] Updating Chrome extension files...\n" in log and "] Update complete\n" in log, "update log:\n" + log)
        check("Existing local speech model found at " in log, "model not found on update:\n" + log)
        check(len(hub.requests) == asked, "the update asked the hub: %r" % hub.requests[asked:])
        check(read(os.path.join(home.install, "language-selection.txt")) == "fr\n", "language changed by the update")
        check(len(home.chrome_calls()) == chrome_calls, "the update opened Chrome")
        check(os.path.exists(os.path.join(home.install, "sayvo-extension", "from-older-package.js")),
              "a file of an older package was removed")
        check(read(os.path.join(outside, "keep.txt")) == "keep", "emptying the extension folder followed a link")
        check(not os.path.lexists(os.path.join(extension, "link-out")) and
              not os.path.exists(os.path.join(extension, "stray.js")), "the extension folder was not emptied")
        second_pid = expect_installed(home, hub)
        check(second_pid != first_pid and not pid_alive(first_pid), "the running tray was not replaced")
        check(stdout == "", "the silent run printed:\n" + stdout)

        # A failed update: a special file the copy cannot take; the previous copy restored and running.
        os.mkfifo(os.path.join(home.install, "sayvo-extension", "a-pipe"))
        before = {n: os.path.getmtime(os.path.join(home.install, n)) for n in ("ai_sayvo_server", "Tovik AI Sayvo")}
        status, stdout, stderr, _ = run_launcher(args.launcher, home.env, ["--silent"], display=display)
        log = home.log()
        check(status == 1, "failed update status %d:\n%s" % (status, log))
        check("ERROR: The update could not be installed: " in log, "failed update log:\n" + log)
        check("The previous version was started again." in log, "not restarted:\n" + log)
        after = {n: os.path.getmtime(os.path.join(home.install, n)) for n in before}
        check(before == after, "the previous copy was changed")
        third_pid = home.tray_pid()
        check(third_pid is not None and third_pid != second_pid and pid_alive(third_pid), "the tray is not running")
        answer = health(2.0)
        check(answer is not None and answer.get("service") == "AI Sayvo", "helper after the failed update")

        # This package over a newer installed copy, by hand: the prompt says it is older, and Enter
        # keeps the installed one. Started by the updater: refused with a box; nothing stopped.
        with open(os.path.join(home.install, "README.txt"), "w") as f:
            f.write("Tovik AI Sayvo v9.0.0\n")
        before = {n: os.path.getmtime(os.path.join(home.install, n)) for n in ("ai_sayvo_server", "Tovik AI Sayvo")}
        for arguments, title, shot in (((), "Tovik AI Sayvo", "linux-installer-update-older.png"),
                                       (("--started-by-updater",), "Tovik AI Sayvo - Update refused",
                                        "linux-installer-update-refused.png")):
            started = time.time()
            launcher = subprocess.Popen([args.launcher, *arguments], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            window = screen.wait_window(title, what="the window of the installer " + " ".join(arguments))
            screen.screenshot(shot, settle=0.8)
            screen.answer(window, "Return")
            out, err = launcher.communicate(timeout=60)
            print("older package %s: %.1f s" % (" ".join(arguments) or "by hand", time.time() - started))
            log = home.log()
            check(launcher.returncode == 0, "launcher status %d:\n%s%s%s" % (launcher.returncode, log, out, err))
            check("Installed version: 9.0.0; this package: %s (older).\n" % VERSION in log, "versions:\n" + log)
            check(("Update refused: this package (%s) is older than the installed version (9.0.0); nothing was "
                   "changed.\n" % VERSION if arguments else "The update was declined; nothing was changed.\n") in log,
                  "the older package went on:\n" + log)
            check("Stopping" not in log and "] Installing Tovik AI Sayvo files" not in log, "it went on:\n" + log)
            check(home.tray_pid() == third_pid and pid_alive(third_pid), "the installed tray was stopped")
            check({n: os.path.getmtime(os.path.join(home.install, n)) for n in before} == before,
                  "the installed copy was changed")
        answer = health(2.0)
        check(answer is not None and answer.get("service") == "AI Sayvo", "helper after the refused update")

        # An update that fails after the copy (its login entry cannot be written: a folder holds
        # the name): the product is started again, and the box (here the log) says so.
        os.remove(os.path.join(home.install, "sayvo-extension", "a-pipe"))  # the copy goes through now
        autostart = os.path.join(home.config, "autostart", "tovik-ai-sayvo.desktop")
        os.remove(autostart)
        os.makedirs(os.path.join(autostart, "in-the-way"))
        status, stdout, stderr, _ = run_launcher(args.launcher, home.env, ["--silent"], display=display)
        log = home.log()
        check(status == 1 and "] Installing Tovik AI Sayvo files...\n" in log, "failed registration:\n" + log)
        check("Tovik AI Sayvo v%s is running again.\n" % VERSION in log.split("ERROR: ", 1)[-1],
              "the box does not say the product runs again:\n" + log)
        fourth_pid = home.tray_pid()
        check(fourth_pid not in (None, third_pid) and pid_alive(fourth_pid), "the product was not started again")
        answer = health(2.0)
        check(answer is not None and answer.get("service") == "AI Sayvo", "helper after the failed registration")
        shutil.rmtree(autostart)
    finally:
        home.stop_product()
        hub.close()
    shutil.rmtree(root, ignore_errors=True)


class Unreachable:
    """A hub address nothing listens on (yet): connections are refused."""

    def __init__(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.endpoint = "http://127.0.0.1:%d" % self.port


def post(path, body, headers=None, timeout=60.0):
    request = urllib.request.Request("http://127.0.0.1:5055" + path, data=body, headers=headers or {},
                                     method="POST")
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, json.loads(answer.read().decode())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read().decode())


def silence_wav(seconds=1.0, rate=16000):
    frames = int(seconds * rate)
    data = b"\0\0" * frames
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + rate.to_bytes(4, "little") + \
        (rate * 2).to_bytes(4, "little") + (2).to_bytes(2, "little") + (16).to_bytes(2, "little") + \
        b"data" + len(data).to_bytes(4, "little")
    return header + data


def model_state():
    answer = health(2.0)
    return (answer or {}).get("model") or {}


def unreachable_hub(args, out, display):
    """No hub at install time: the install completes without the model, read-aloud works, and the
    helper fetches the model once the hub comes up, resuming a download cut halfway."""
    root = tempfile.mkdtemp(prefix="tovik-install-hub-")
    address = Unreachable()
    home = Home(root, address)
    hub = None
    try:
        launcher = subprocess.Popen([args.launcher], env=dict(home.env, DISPLAY=display), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        screen = Screen(display, out)
        prompt = screen.wait_window("Tovik AI Sayvo", what="the Install prompt")
        screen.answer(prompt, "Return")
        final = wait_final_box(screen, launcher, home, prompt, 180)
        screen.screenshot("linux-installer-final-model-pending.png", settle=0.8)
        screen.answer(final, "Return")
        launcher.communicate(timeout=30)
        check(launcher.returncode == 0, "install without a hub: status %d\n%s" % (launcher.returncode, home.log()))
        log = home.log()
        check("ERROR" not in log, "install without a hub failed:\n" + log)
        check("The local speech model could not be prepared now (" in log and
              "the helper downloads it in the background." in log, "no deferred model line:\n" + log)
        check("] Installation complete\n" in log, "not complete:\n" + log)
        check(read(os.path.join(home.install, "tray.ready")) == "ready", "tray.ready")
        check(os.path.exists(os.path.join(home.data, "applications", "tovik-ai-sayvo.desktop")), "no menu entry")
        # Read-aloud at once; dictation says the model is not there, and why.
        status, answer = post("/speak", json.dumps({"text": "Hello there."}).encode(),
                              {"Content-Type": "application/json"})
        check(status == 200 and answer.get("ok") is True, "/speak: %d %r" % (status, answer))
        failed = wait_for(lambda: model_state() if model_state().get("state") == "failed" else None, 60,
                          "/health reporting the failed model download")
        check(failed.get("name") == "base" and failed.get("reason"), "failed model state: %r" % failed)
        status, answer = post("/transcribe", silence_wav(), {"Content-Type": "audio/wav", "X-TOVIK-Language": "auto"})
        check(status == 503 and answer.get("model", {}).get("state") in ("failed", "downloading") and
              "speech model" in answer.get("error", ""), "/transcribe before the model: %d %r" % (status, answer))
        # A running install is an update for the next run; a run of the package again is not
        # asked here (covered by the update case above).

        # The hub comes up; its first model.bin answer waits halfway (while the tray's status
        # line is photographed), then stops there; the retry resumes.
        hub = Hub(args.model, slow_seconds=6.0, port=address.port, cut_first=True, hold_first=True)
        screen.wait_for(hub.holding.is_set, 120, "the helper's download to reach the hub")
        downloading = wait_for(lambda: model_state() if model_state().get("state") == "downloading" and
                               model_state().get("received", 0) > 0 else None, 60,
                               "/health reporting download progress")
        print("model download seen in /health: %r" % downloading)
        # Where no icon host runs, the tray's window shows the status line; it follows /health
        # within a second (the tray's poll), and the answer is held for as long as it takes.
        check([w for w in screen.windows("Tovik AI Sayvo", with_control=True) if screen.role(w) == CONTROL_ROLE],
              "the tray's window is not on the screen")
        screen.screenshot("linux-tray-model-downloading.png", settle=2.0)
        hub.release()
        wait_for(lambda: model_state().get("state") == "ready", 240, "/health reporting the model ready",
                 diagnose=lambda what: "model: %r, hub: %r" % (model_state(), hub.ranges))
        resumed = [r for p, r in hub.ranges if p.endswith("/model.bin") and r]
        check(resumed and resumed[-1].startswith("bytes=") and resumed[-1] != "bytes=0-",
              "the cut download was not resumed with a range request: %r" % hub.ranges)
        status, answer = post("/transcribe", silence_wav(), {"Content-Type": "audio/wav", "X-TOVIK-Language": "auto"}, timeout=120)
        check(status == 200 and answer.get("ok") is True, "/transcribe after the download: %d %r" % (status, answer))
        folder = os.path.join(home.install, "whisper-models", "models--Systran--faster-whisper-base")
        check(not [n for n in os.listdir(os.path.join(folder, "blobs")) if n.endswith(".partial")],
              "a partial file was left")
    finally:
        home.stop_product()
        if hub:
            hub.close()
    shutil.rmtree(root, ignore_errors=True)


def arguments_or_skip(*options, tools=()):
    """The command line of the Linux installation tests (--launcher, --model and `options`) and
    the X display; Skip when this machine cannot run them."""
    args = arguments("--launcher", "--model", *options)
    display = x_display_or_skip()
    installed_product_or_skip(args.model, ("xdotool", "import", *tools))
    return args, display


def main():
    args, display = arguments_or_skip()
    headless_install(args)
    desktop_install(args, OUTPUT, display)
    unreachable_hub(args, OUTPUT, display)
    return 0


if __name__ == "__main__":
    run(main)
