#!/usr/bin/env bash
# Runs a command on a private Xvfb display (with openbox when installed); exits 77 (skip) when
# Xvfb is missing.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
source "$(dirname "$0")/../../scripts/private-xvfb.sh"
private_xvfb_start -screen 0 1280x800x24
xvfb=$PRIVATE_XVFB_PID
trap 'kill $xvfb 2>/dev/null' EXIT
# A window manager, when there is one, gives the windows their title bars and focus, as on a desktop.
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm $xvfb 2>/dev/null' EXIT
  # Ready once it manages the screen: it then answers for the current desktop (EWMH), which
  # no X server does alone. Windows mapped before that would get no frame and no focus.
  for _ in $(seq 300); do
    xdotool get_desktop >/dev/null 2>&1 && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
fi
# A session bus of its own, as a desktop session has.
if command -v dbus-daemon >/dev/null; then
  eval "$(dbus-launch --sh-syntax 2>/dev/null)" || true
fi
status=0
"$@" || status=$?
if [ -n "${DBUS_SESSION_BUS_PID:-}" ]; then
  kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
fi
exit $status
