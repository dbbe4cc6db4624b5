#!/usr/bin/env bash
# The optional KDE Plasma job: installs what the tests need and KWin
# (kwin-wayland, some 800 packages with what it recommends, which the
# default CI leaves out) and xterm, builds with the tests and runs the tests
# of Plasma's window list: the end-to-end tests in a KWin session and those
# against our own small compositor. With VELTRANE_REQUIRE_KWIN set, an end-to-end
# test that cannot start KWin fails instead of skipping. Uses sudo when not
# root. Extra arguments go to ctest.
# Usage: tools/test-kwin.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tests
if ! command -v kwin_wayland >/dev/null || ! command -v xterm >/dev/null; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${VELTRANE_APT_LOCK_WAIT:-600}")
  "${apt_get[@]}" update
  "${apt_get[@]}" install -y kwin-wayland xterm
fi
tools/build.sh --tests
VELTRANE_REQUIRE_KWIN=1 ctest --test-dir build --output-on-failure -R 'Kwin|Plasma' "$@"
