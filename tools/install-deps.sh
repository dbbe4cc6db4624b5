#!/usr/bin/env bash
# Installs, on Debian, the packages Veltrane needs that are missing: by
# default what building and running it need; with --screenshots also the
# virtual X server the run command falls back to; with --tests also what the
# tests use; with --ci also the extra compiler and the package checker CI uses.
# Uses sudo only when not root; without either it prints what to install.
# Usage: tools/install-deps.sh [--screenshots] [--tests] [--ci]
set -euo pipefail

# Each list is one group; add a package to the group that needs it.
build_packages=(
  cmake ninja-build g++ pkg-config cpp linux-libc-dev
  libcairo2-dev libpango1.0-dev libicu-dev
  binutils-mingw-w64-x86-64
  libxcb1-dev libxcb-res0-dev libxcb-icccm4-dev libxkbcommon-x11-dev libx11-dev libx11-xcb-dev
  librsvg2-bin
)
run_packages=(
  fonts-dejavu-core
)
screenshot_packages=(
  xvfb xdotool imagemagick python3 util-linux
)
test_packages=(
  libxcb-damage0-dev
  libgtest-dev libgmock-dev g++-mingw-w64-x86-64
  xvfb xdotool x11-utils openbox wmctrl imagemagick util-linux python3 procps
  desktop-file-utils appstream man-db
)
ci_packages=(
  clang clang-format libclang-rt-dev dpkg-dev lintian
)

wanted=("${build_packages[@]}" "${run_packages[@]}")
for option in "$@"; do
  case "$option" in
    --screenshots) wanted+=("${screenshot_packages[@]}") ;;
    --tests) wanted+=("${test_packages[@]}") ;;
    --ci) wanted+=("${ci_packages[@]}") ;;
    -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $package "* ]] && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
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
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
