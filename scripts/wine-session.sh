# Sourced by scripts that run Windows programs under Wine: a fresh prefix inside the
# build tree, a private X display, and the warm-up that keeps ctest from hanging.
# Call wine_session_start <work dir>; wine_session_stop runs on exit.

wine_session_start() {
  local work="$1"
  rm -rf "$work/wineprefix" "$work/winehome"
  mkdir -p "$work/wineprefix" "$work/winehome"
  export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all HOME="$work/winehome" \
         WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

  # Windows and message boxes need a display.
  source "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"
  private_xvfb_start || return 1
  WINE_XVFB_PID=$PRIVATE_XVFB_PID
  trap wine_session_stop EXIT

  wineserver -p
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Wine's background processes inherit the first program's standard streams; started
  # detached here on the null device, they never hold ctest's pipes open.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  wineserver -k 2>/dev/null || true
  [ -n "${WINE_XVFB_PID:-}" ] && kill "$WINE_XVFB_PID" 2>/dev/null || true
  WINE_XVFB_PID=""
}
