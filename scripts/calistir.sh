#!/usr/bin/env bash
# What `make run` starts: the engine with the Linux back end, as far as the
# program goes without its window shell.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Marlu Display: pencere kabuğu olmadan örnek host 127.0.0.1:7180'de çalışıyor (durdurmak için Ctrl+C); bir tablet gibi bağlanmak için: build/tools/marlu-test-tableti 127.0.0.1 7180 10"
exec build/tools/marlu-ornek-host
