#!/usr/bin/env bash
# The builds CI makes besides the tested one, each in a folder of its own:
# clang, and Debian's build flags (dpkg-buildflags, hardening included), both
# with warnings as errors and the tests compiled but not run (CI runs them on
# the gcc build); a configuration without the tests, which must not need
# GoogleTest; and the Debian-flags build installed and checked, packaged
# with cpack and, when lintian is there, checked by it.
# Usage: tools/check-builds.sh [WORK_DIR]   (default: build-checks)
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build-checks}"
mkdir -p "$work"
version=$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)

step() { echo "== check-builds: $*"; }

step "clang"
CC=clang CXX=clang++ cmake -S . -B "$work/clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$work/clang"

step "without the tests: GoogleTest is not needed"
cmake --no-warn-unused-cli -S . -B "$work/plain" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
if ninja -C "$work/plain" -t targets all | grep -q '^tests/veltrane_tests:'; then
  echo "check-builds: BUILD_TESTING=OFF still builds the tests" >&2
  exit 1
fi

step "Debian's build flags (the tests compiled, not run)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$work/debian" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELTRANE_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$work/debian"
tools/check-install.sh "$work/debian" "$version"

step "the Debian package"
rm -f "$work/debian"/*.deb
(cd "$work/debian" && cpack -G DEB >/dev/null)
package=$(ls "$work/debian"/veltrane_"$version"_*.deb)
dpkg-deb --field "$package" Depends
if command -v lintian >/dev/null; then
  lintian --fail-on error "$package"
  echo "lintian: no errors in $(basename "$package")"
else
  echo "lintian is not installed: the package is not checked"
fi
