#!/usr/bin/env bash
# Checks a cross-built launcher .exe from the outside: GUI subsystem, only system DLLs,
# and no resources but the icon (one image in one group) and the RCDATA package: no
# manifest, no version block.
set -euo pipefail
exe="$1"

headers="$(x86_64-w64-mingw32-objdump -p "$exe")"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { echo "not a GUI program: $exe"; exit 1; }
if grep 'DLL Name' <<<"$headers" | awk '{print tolower($3)}' |
   grep -Ev '^(kernel32|user32|advapi32|shell32|ole32|bcrypt|msvcrt)\.dll$'; then
  echo "imports a DLL that Windows does not ship: $exe"; exit 1
fi

# windres prints each resource as "/* Type: <type>" then "Name: <name>.  */".
listing="$(x86_64-w64-mingw32-windres --input "$exe" --output-format rc |
           awk '/^\/\* Type: / { sub(/^\/\* Type: /, ""); type = $0 }
                /^ *Name: .*\*\/$/ { sub(/^ *Name: /, ""); sub(/\. *\*\/$/, ""); print type " " $0 }' | sort)"
expected="$(printf '%s\n' 'group icon 1' 'icon 1' 'rcdata "TOVIK_BUNDLE"' | sort)"
if [ "$listing" != "$expected" ]; then
  printf 'unexpected resources in %s:\n%s\n' "$exe" "$listing"; exit 1
fi
echo "ok: $exe"
