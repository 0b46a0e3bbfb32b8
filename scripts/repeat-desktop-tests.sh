#!/usr/bin/env bash
# Runs the desktop tests (ctest label "display") of one built preset several times, idle or with
# every core kept busy, and prints the count that passed. A desktop test must hold both ways: on
# an idle machine the product's next window is up at once, on a loaded one everything is late.
#
# usage: scripts/repeat-desktop-tests.sh PRESET [RUNS] [--load]
#   e.g. scripts/repeat-desktop-tests.sh linux-debug 5 --load
# The Windows preset runs inside the Wine session, as scripts/test-all.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset=${1:?usage: repeat-desktop-tests.sh PRESET [RUNS] [--load]}
runs=${2:-5}
load=${3:-}

busy=()
stop_load() {
  ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null || true
}
trap stop_load EXIT
if [ "$load" = "--load" ]; then
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busy+=($!)
  done
fi

passed=0
failed=0
run_once() {
  if [ "$preset" = windows-release ]; then
    (
      source scripts/wine-session.sh
      wine_session_start "$root/build/windows-release"
      ctest --preset windows-release -L display --output-on-failure
    )
  else
    ctest --preset "$preset" -L display --output-on-failure
  fi
}
for run in $(seq "$runs"); do
  echo "== run $run of $runs (${load:-idle})"
  if run_once; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$preset ${load:-idle}: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
