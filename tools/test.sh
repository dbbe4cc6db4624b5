#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tests
tools/build.sh --tests
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
