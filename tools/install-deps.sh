#!/usr/bin/env bash
# Installs what building, running and testing Veltrane needs on Debian.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config cpp
  libgtest-dev libgmock-dev
  libcairo2-dev libpango1.0-dev libicu-dev fonts-dejavu-core
  binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64 clang-format
  libxcb1-dev libxcb-res0-dev libxcb-icccm4-dev libxcb-ewmh-dev libxkbcommon-x11-dev
  xvfb xdotool x11-utils openbox wmctrl imagemagick util-linux python3
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
