# Sourced: private_xvfb_start [Xvfb options...] starts an X server on a display of its own,
# exports DISPLAY and sets PRIVATE_XVFB_PID; it returns 1, with Xvfb's last words, when none
# would start.
#
# The display number is drawn at random from a range desktops leave alone and named
# explicitly: Xvfb then takes its lock file before its sockets, so two test runs starting
# servers at once cannot both settle on the same number (-displayfd alone picks the lowest
# number whose socket it can make, which is the same number again after a failure).
private_xvfb_start() {
  local attempt display log ready
  log=$(mktemp)
  ready=$(mktemp)
  for attempt in $(seq 20); do
    display=$((200 + RANDOM % 800))
    : >"$ready"
    Xvfb ":$display" -displayfd 3 -nolisten tcp "$@" 3>"$ready" >/dev/null 2>"$log" &
    PRIVATE_XVFB_PID=$!
    # The number is written once the server accepts clients.
    for _ in $(seq 150); do
      [ -s "$ready" ] && break
      kill -0 "$PRIVATE_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$ready" ] && kill -0 "$PRIVATE_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$display"
      rm -f "$log" "$ready"
      return 0
    fi
    kill "$PRIVATE_XVFB_PID" 2>/dev/null || true
    wait "$PRIVATE_XVFB_PID" 2>/dev/null || true
  done
  echo "no private X display could be started; Xvfb said:" >&2
  tail -n 5 "$log" >&2
  rm -f "$log" "$ready"
  PRIVATE_XVFB_PID=""
  return 1
}
