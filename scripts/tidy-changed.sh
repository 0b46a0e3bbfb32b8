#!/usr/bin/env bash
# clang-tidy's naming rule on the C++ sources a change touches: those that differ from where
# this branch left main (on main itself: those of the last commit), or the files given; the
# win32/ halves through the windows-release build's compile commands (scripts/tidy-all.sh,
# which checks the whole tree). A changed header is checked through the changed sources that
# include it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  files=("$@")
else
  base=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse HEAD~1 2>/dev/null || git rev-parse HEAD)
  fi
  mapfile -t files < <({
    git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp'
    git ls-files --others --exclude-standard -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp'
  } | sort -u)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy-changed: no changed source to check"
  exit 0
fi
exec bash scripts/tidy-all.sh "${files[@]}"
