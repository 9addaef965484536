#!/usr/bin/env bash
# What `make run` starts: the application, marlu-display. Without a display
# it runs inside a virtual X server (xvfb-run) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Marlu Display: ekran yok, sanal bir X sunucusunda (xvfb-run) başlatılıyor"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/app/marlu-display "$@"
fi
exec build/app/marlu-display "$@"
