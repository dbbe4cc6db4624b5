#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veltrane: on your desktop when
# there is one; otherwise on a virtual screen, leaving a picture of it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
if [ -n "${DISPLAY:-}" ]; then
  exec build/veltrane
fi
screenshot="${VELTRANE_SCREENSHOT:-veltrane-screen.png}"
VELTRANE_DISPLAY=headless VELTRANE_SCREENSHOT="$screenshot" build/veltrane
echo "No desktop here: the screen Veltrane showed is in $screenshot"
