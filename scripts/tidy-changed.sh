#!/usr/bin/env bash
# clang-tidy's naming rule on the C++ sources a change touches: those that differ from
# where this branch left main (on main itself: those of the last commit), or the files
# given. Uses the compile commands of a configured linux-debug build; a source that build
# does not compile (the win32/ folders) is skipped. A changed header is checked through
# the sources that include it; unchanged headers are not held to the rule.
set -euo pipefail
cd "$(dirname "$0")/.."
db=build/linux-debug
if [ ! -f "$db/compile_commands.json" ]; then
  echo "tidy-changed: configure the linux-debug preset first" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  base=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse HEAD~1 2>/dev/null || git rev-parse HEAD)
  fi
  mapfile -t files < <({
    git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'src/*.hpp'
    git ls-files --others --exclude-standard -- 'src/*.cpp' 'src/*.hpp'
  } | sort -u)
fi

headers=()
for file in "${files[@]}"; do
  case "$file" in *.hpp) headers+=("$PWD/$file") ;; esac
done
filter='^$'
if [ ${#headers[@]} -gt 0 ]; then
  filter="^($(printf '%s\n' "${headers[@]}" | sed 's/[.[\*^$()+?{|]/\\&/g' | paste -sd'|'))$"
fi

checked=()
for file in "${files[@]}"; do
  if grep -q "\"file\": \"$PWD/$file\"" "$db/compile_commands.json"; then
    checked+=("$file")
  fi
done
if [ ${#checked[@]} -eq 0 ]; then
  echo "tidy-changed: no changed source to check"
  exit 0
fi
echo "tidy-changed: ${#checked[@]} source(s)"
clang-tidy -p "$db" --quiet --checks='-*,readability-identifier-naming' --header-filter="$filter" \
  --warnings-as-errors='readability-identifier-naming' "${checked[@]}"
