#!/usr/bin/env bash
# Installs, idempotently, every Debian package the build and the tests need.
# Only what is missing is installed; a machine that has everything is left alone.
set -euo pipefail

PACKAGES=(
  # native build
  cmake ninja-build g++ pkg-config ccache
  libboost-dev nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libcurl4-openssl-dev libssl-dev
  libespeak-ng-dev espeak-ng
  # the system's voices through speech-dispatcher (its C client library); its tests start a
  # private daemon with its generic module, which needs no sound card
  libspeechd-dev speech-dispatcher
  clang-format clang-tidy
  # Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth
  # extension tests and test fixtures; a font with the control's symbols (the Stop square)
  # for the screenshots the tests take
  chromium sox python3 openssl iproute2 fonts-symbola
  # installer windows: GTK 3 to build them; a window manager, key presses and screenshots in their tests
  libgtk-3-dev xdotool imagemagick openbox x11-utils
  # speech recognition: matrix libraries and the numpy reference of its tests
  # Debian's oneDNN is built with its OpenCL GPU runtime: its CMake package config looks for
  # OpenCL's headers and library, which libdnnl-dev itself does not pull in.
  libdnnl-dev ocl-icd-opencl-dev opencl-c-headers python3-numpy
  # the voice-activity weights are read out of their ONNX file at build time
  python3-onnx
  # tray program: GTK 3 and the StatusNotifierItem library; its tests run a private D-Bus
  # session, read the menu over dbusmenu with Debian's PyGObject and show it as a panel would for screenshots
  libayatana-appindicator3-dev dbus dbus-x11 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0
  gir1.2-dbusmenu-gtk3-0.4
  # the installer's end-to-end test checks its desktop entries with the distributions' validator
  desktop-file-utils
)

# --list prints the list for scripts/check-deps.py and installs nothing.
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${PACKAGES[@]}" nodejs npm
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js may come from outside Debian with its own npm; only a machine without it
# gets Debian's.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
