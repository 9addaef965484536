#!/usr/bin/env bash
# The page's npm packages, from its lock file. The installer and the build
# both ask for them; npm runs only when the lock or the manifest is newer
# than the last install.
set -euo pipefail
cd "$(dirname "$0")/../app/ui"
damga=node_modules/.kur-damgasi
if [ ! -f "$damga" ] || [ package-lock.json -nt "$damga" ] || [ package.json -nt "$damga" ]; then
  echo "kur: npm paketleri kuruluyor"
  npm ci --no-audit --no-fund --loglevel=error
  touch "$damga"
fi
