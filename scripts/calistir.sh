#!/usr/bin/env bash
# What `make run` starts: the program's end-to-end path as far as it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Marlu Display: henüz çalıştırılacak bir program girişi yok; kütüphaneler derlendi (build/)."
