#!/usr/bin/env bash
# Does what a user does: builds the package "Install Tovik AI Sayvo" and runs it, which
# installs the product for this user (~/.local/share/Tovik-AI-Sayvo), starts the tray and
# the helper, and opens Chrome or Chromium on its extensions page. Without a display
# (an ssh session, a container) it runs the helper in the foreground instead; Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux-release >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build --preset linux-release --target tovik_product_launcher -j "$(nproc)"
  exec "build/linux-release/package/Install Tovik AI Sayvo" "$@"
fi

echo "no display: running the helper in the foreground"
cmake --build --preset linux-release --target ai_sayvo_server speech_worker -j "$(nproc)"
exec build/linux-release/bin/ai_sayvo_server --port 5055 "$@"
