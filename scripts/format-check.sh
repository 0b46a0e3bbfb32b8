#!/usr/bin/env bash
# The C++ sources against the repository's .clang-format: lists each file clang-format would
# change and fails if there is one. `clang-format -i <file>` applies the layout.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp')
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
echo "format-check: ${#files[@]} sources, $(printf '%s' "$unformatted" | grep -c . || true) not formatted," \
  "$((SECONDS - started)) s"
if [ -n "$unformatted" ]; then
  printf '%s\n' "$unformatted"
  exit 1
fi
