#!/usr/bin/env bash
# Configures and builds Veltrane in build/; with --tests its tests too.
# VELTRANE_WERROR=ON (as CI sets it) makes warnings errors.
# Usage: tools/build.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
testing=OFF
[ "${1:-}" = "--tests" ] && testing=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING="$testing" -DVELTRANE_WERROR="${VELTRANE_WERROR:-OFF}" >/dev/null
cmake --build build
