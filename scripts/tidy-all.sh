#!/usr/bin/env bash
# clang-tidy's naming rule (.clang-tidy) on the whole tree: every C++ source the linux-debug
# build compiles, and the ones only the windows-release build compiles (the win32/ halves, the
# Windows probes) through that build's compile commands; headers through the sources that
# include them. Needs both presets configured. Prints each finding once; fails on any.
# With files given (scripts/tidy-changed.sh), only those sources, and of the headers only
# those given. Some 8 CPU-minutes for the whole tree: CI checks the changed files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=build/linux-debug
windows=build/windows-release
for db in "$linux" "$windows"; do
  if [ ! -f "$db/compile_commands.json" ]; then
    echo "tidy-all: configure the ${db#build/} preset first" >&2
    exit 2
  fi
done

# The project's own sources in a compile database (not GoogleTest's, not generated ones).
sources() {
  python3 - "$1" "$root" <<'EOF'
import json, sys
database, root = sys.argv[1], sys.argv[2]
for entry in json.load(open(database + "/compile_commands.json")):
    name = entry["file"]
    if name.startswith((root + "/src/", root + "/tests/")):
        print(name)
EOF
}
mapfile -t linux_files < <(sources "$linux" | sort -u)
mapfile -t windows_files < <(comm -13 <(printf '%s\n' "${linux_files[@]}") <(sources "$windows" | sort -u))
header_filter="^$root/src/"
if [ $# -gt 0 ]; then
  given=$(for file in "$@"; do realpath -m "$file"; done | sort -u)
  mapfile -t linux_files < <(comm -12 <(printf '%s\n' "${linux_files[@]}") <(printf '%s\n' "$given"))
  mapfile -t windows_files < <(comm -12 <(printf '%s\n' "${windows_files[@]}") <(printf '%s\n' "$given"))
  headers=$(printf '%s\n' "$given" | grep '\.hpp$' | sed 's/[.[\*^$()+?{|]/\\&/g' | paste -sd'|' || true)
  header_filter="^(${headers:-\$^})$"
  if [ ${#linux_files[@]} -eq 0 ] && [ ${#windows_files[@]} -eq 0 ]; then
    echo "tidy: no changed source to check"
    exit 0
  fi
fi

# clang reads the mingw-w64 compile commands as a Windows target; libstdc++ is the one the
# cross compiler uses (clang would look for it elsewhere).
windows_args=(--extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r folder; do
  windows_args+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
  sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ /.*c++')

jobs=$(nproc)
output=$(mktemp)
trap 'rm -f "$output"' EXIT
tidy=(clang-tidy --quiet --checks='-*,readability-identifier-naming' --header-filter="$header_filter"
      --warnings-as-errors='readability-identifier-naming')
started=$SECONDS
status=0
if [ ${#linux_files[@]} -gt 0 ]; then
  printf '%s\n' "${linux_files[@]}" | xargs -P "$jobs" -n 4 "${tidy[@]}" -p "$linux" >>"$output" 2>/dev/null || status=1
fi
if [ ${#windows_files[@]} -gt 0 ]; then
  printf '%s\n' "${windows_files[@]}" | xargs -P "$jobs" -n 4 "${tidy[@]}" -p "$windows" "${windows_args[@]}" \
    >>"$output" 2>/dev/null || status=1
fi
# A header's finding comes once per source that includes it.
findings=$(grep -E '^/.*: (warning|error): ' "$output" | sort -u || true)
count=$(printf '%s' "$findings" | grep -c . || true)
echo "tidy-all: ${#linux_files[@]} Linux and ${#windows_files[@]} Windows sources, $count finding(s), $((SECONDS - started)) s"
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" | sed "s|^$root/||"
  exit 1
fi
if [ $status -ne 0 ]; then
  echo "tidy-all: clang-tidy failed without a finding (a source that does not compile?):" >&2
  grep -E 'error' "$output" | sort -u | head -20 >&2
  exit 1
fi
