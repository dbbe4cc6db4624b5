#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veltrane: on your desktop when
# there is one; otherwise on a virtual X screen, leaving pictures of it in
# the folder this was started from (or in VELTRANE_SCREENSHOTS).
set -euo pipefail
started_in=$(pwd)
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ]; then
  tools/install-deps.sh
  tools/build.sh
  exec build/veltrane
fi
tools/install-deps.sh --screenshots
tools/build.sh
echo "No desktop here (DISPLAY is not set): running Veltrane on a virtual X server."
outdir="${VELTRANE_SCREENSHOTS:-$started_in}"
case "$outdir" in /*) ;; *) outdir="$started_in/$outdir" ;; esac
tools/screenshot.sh build/veltrane "$outdir"
