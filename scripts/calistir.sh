#!/usr/bin/env bash
# What `make run` starts: the controller with the Linux back end and a
# terminal shell, as far as the program goes without its window shell.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Marlu Display: pencere kabuğu olmadan denetçi UDP 7180'de çalışıyor (eşleşme istekleri kabul edilir; durdurmak için Ctrl+C); bir tablet gibi bağlanmak için: build/tools/marlu-test-tableti 127.0.0.1 7180 10"
exec build/app/marlu-deneme-kabugu
