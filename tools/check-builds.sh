#!/usr/bin/env bash
# The builds CI makes besides the tested one, each in a folder of its own:
# clang with warnings as errors (build only, the tests compiled but not run),
# and the program alone with Debian's build flags, which is then installed,
# checked, packaged with cpack and, when lintian is there, checked by it.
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

step "Debian's build flags, without the tests"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$work/debian" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELTRANE_WERROR=ON -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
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
