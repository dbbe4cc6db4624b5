#!/usr/bin/env bash
# Installs, on Debian, the packages Veltrane needs that are missing: by
# default what building and running it need; with --screenshots also the
# virtual X server the run command falls back to; with --tests also what the
# tests use; with --ci also what only CI uses: clang, the compiler for the
# real system (mingw-w64) and the package checkers. Uses sudo only when not
# root; without either it prints what to install. Another apt or dpkg at work
# is waited for, up to VELTRANE_APT_LOCK_WAIT seconds (600 by default).
# Usage: tools/install-deps.sh [--screenshots] [--tests] [--ci]
set -euo pipefail

# Each list is one group; add a package to the group that needs it.
build_packages=(
  cmake ninja-build g++ pkg-config cpp linux-libc-dev
  libcairo2-dev libpango1.0-dev libicu-dev
  binutils-mingw-w64-x86-64
  libxcb1-dev libxcb-res0-dev libxcb-icccm4-dev libxcb-xkb-dev libxkbcommon-x11-dev libx11-dev libx11-xcb-dev
  librsvg2-bin
  libatk1.0-dev libatk-bridge2.0-dev
  libwayland-dev nlohmann-json3-dev plasma-wayland-protocols
)
run_packages=(
  fonts-dejavu-core
)
screenshot_packages=(
  xvfb xdotool imagemagick python3 util-linux
)
test_packages=(
  libxcb-damage0-dev
  libgtest-dev libgmock-dev
  xvfb xdotool x11-utils x11-xkb-utils xkb-data openbox wmctrl imagemagick util-linux uidmap python3 procps
  desktop-file-utils appstream man-db
  at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0
  wayland-protocols sway xwayland foot
)
ci_packages=(
  clang clang-format libclang-rt-dev g++-mingw-w64-x86-64 dpkg-dev lintian
)

wanted=("${build_packages[@]}" "${run_packages[@]}")
for option in "$@"; do
  case "$option" in
    --screenshots) wanted+=("${screenshot_packages[@]}") ;;
    --tests) wanted+=("${test_packages[@]}") ;;
    --ci) wanted+=("${ci_packages[@]}") ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

# Installed, as dpkg's status word says: configured, whether or not triggers
# are still to run for it (its files are in place and it works), and whether
# it is held or marked for removal.
is_installed() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qxE 'installed|triggers-pending|triggers-awaited'
}

missing=()
for package in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $package "* ]] && continue
  is_installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "install-deps: this is not a Debian system; install the equivalents of: ${missing[*]}" >&2
  exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing, and installing them needs root (there is no sudo):" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "Run that as root, then run this again." >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
wait_limit="${VELTRANE_APT_LOCK_WAIT:-600}"
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait_limit")
# apt waits for dpkg's lock itself, but not for the lock on the package
# lists: the update is tried again while another apt holds that one.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
waited=0
until "${apt_get[@]}" update 2>"$errors"; do
  if ! grep -q 'Could not get lock' "$errors" || [ "$waited" -ge "$wait_limit" ]; then
    cat "$errors" >&2
    exit 1
  fi
  [ "$waited" -eq 0 ] && echo "install-deps: another apt holds the package lists; waiting for it"
  sleep 5
  waited=$((waited + 5))
done
cat "$errors" >&2
"${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
