#!/usr/bin/env bash
# Builds the product for this machine and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)"

helper=build/linux-release/src/helper/ai_sayvo_server
if [ -x "$helper" ]; then
  exec "$helper" --port 5055 "$@"
fi
echo "built; nothing to run yet"
