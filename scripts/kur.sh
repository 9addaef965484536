#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Safe to run again:
# it asks apt only for what is missing and runs npm only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_gerekirse() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

mapfile -t paketler < <(grep -vE '^\s*(#|$)' scripts/apt-paketleri.txt)
eksik=()
for p in "${paketler[@]}"; do
  durum=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$durum" = "install ok installed" ] || eksik+=("$p")
done
# Node.js and npm from Debian, unless the machine already has its own.
command -v npm >/dev/null 2>&1 || eksik+=(nodejs npm)
if [ ${#eksik[@]} -gt 0 ]; then
  echo "kur: Debian paketleri kuruluyor: ${eksik[*]}"
  sudo_gerekirse apt-get update -qq
  sudo_gerekirse env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${eksik[@]}"
fi

# Node packages of the page, from the lock file.
bash scripts/sayfa-paketleri.sh
