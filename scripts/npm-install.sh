#!/usr/bin/env bash
# Installs the npm packages of the folder it is called from, pinned by its package-lock.json.
# Idempotent: `npm ci` runs only when node_modules is missing or older than the lock file.
set -euo pipefail

if [ ! -f package-lock.json ]; then
  echo "npm-install: no package-lock.json in $PWD" >&2
  exit 1
fi

stamp=node_modules/.package-lock.json
if [ -d node_modules ] && [ -f "$stamp" ] && [ ! package-lock.json -nt "$stamp" ]; then
  exit 0
fi

npm ci --no-audit --no-fund
