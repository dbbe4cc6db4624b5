#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veltrane: on your desktop when
# there is one; otherwise on a virtual X screen, leaving pictures of it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
if [ -n "${DISPLAY:-}" ]; then
  exec build/veltrane
fi
echo "No desktop here (DISPLAY is not set): running Veltrane on a virtual X server."
tools/screenshot.sh build/veltrane "${VELTRANE_SCREENSHOTS:-.}"
