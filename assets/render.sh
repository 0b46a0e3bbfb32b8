#!/usr/bin/env bash
# Renders every committed icon and image from app-icon.svg. Builds use the committed
# files; run this only after changing the drawing. It installs its own renderers.
set -euo pipefail
cd "$(dirname "$0")"

need=()
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
command -v icotool >/dev/null 2>&1 || need+=(icoutils)
if ((${#need[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# At toolbar sizes the three thin voice bars melt into one blur; the drawing's bold
# form (two thick bars) stays readable there.
printf '.detail { display: none; }\n.bold { display: inline; }\n' >"$work/small.css"

render() { # <size> <output>
  local extra=()
  (($1 <= 32)) && extra=(--stylesheet "$work/small.css")
  rsvg-convert "${extra[@]}" --width "$1" --height "$1" --format png app-icon.svg --output "$2"
}

for size in 16 32 48 128; do render "$size" "icon$size.png"; done
cp icon128.png app-icon-128.png
for size in 64 256 512; do render "$size" "app-icon-$size.png"; done
render 1024 app-icon.png

for size in 20 24; do render "$size" "$work/$size.png"; done
cp icon16.png icon32.png icon48.png app-icon-64.png app-icon-256.png "$work/"
render 128 "$work/128.png"

# 256 is kept as PNG inside the .ico (Vista and later read it; BMP at that size is 256 KiB).
icotool --create --output app-icon.ico \
  "$work/icon16.png" "$work/20.png" "$work/24.png" "$work/icon32.png" "$work/icon48.png" \
  "$work/app-icon-64.png" --raw="$work/app-icon-256.png"
icotool --create --output full-app-icon.ico \
  "$work/icon16.png" "$work/20.png" "$work/24.png" "$work/icon32.png" "$work/icon48.png" \
  "$work/app-icon-64.png" "$work/128.png" --raw="$work/app-icon-256.png"

echo "rendered: $(ls *.png *.ico | tr '\n' ' ')"
