#!/usr/bin/env bash
# The builds CI makes besides the tested one, each in a folder of its own:
# clang, with warnings as errors and the tests compiled but not run (CI runs
# them on the gcc build); the program alone with the project's own defaults,
# twice in two folders, which must not need GoogleTest, must be hardened
# (checked in its ELF file and by lintian) and must make the same Debian
# package byte for byte; and Debian's build flags (dpkg-buildflags), the
# tests compiled, installed and checked, packaged and checked by lintian.
# Usage: tools/check-builds.sh [WORK_DIR]   (default: build-checks)
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build-checks}"
mkdir -p "$work"
version=$(sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\) (.*)$/\1/p' NEWS | head -n 1)

step() { echo "== check-builds: $* (${SECONDS}s in)"; }

step "clang"
CC=clang CXX=clang++ cmake -S . -B "$work/clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$work/clang"

step "the project's defaults, the program alone, in two folders: hardened, and one package from both"
# The second folder's path is longer, so no name or length of it can hide.
folders=("$work/defaults" "$work/defaults-again/in-another-folder")
packages=()
for folder in "${folders[@]}"; do
  rm -f "$folder"/*.deb
  cmake --no-warn-unused-cli -S . -B "$folder" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DVELTRANE_WERROR=ON >/dev/null
  if ninja -C "$folder" -t targets all | grep -q '^tests/veltrane_tests:'; then
    echo "check-builds: BUILD_TESTING=OFF still builds the tests" >&2
    exit 1
  fi
  cmake --build "$folder"
  (cd "$folder" && cpack -G DEB >/dev/null)
  packages+=("$(ls "$folder"/veltrane_"$version"_*.deb)")
done
if ! cmp -s "${packages[@]}"; then
  echo "check-builds: the same sources made two different packages in two folders:" >&2
  unpacked=$(mktemp -d)
  dpkg-deb -R "${packages[0]}" "$unpacked/first"
  dpkg-deb -R "${packages[1]}" "$unpacked/second"
  diff -r "$unpacked/first" "$unpacked/second" >&2 || true
  diff <(dpkg-deb -c "${packages[0]}") <(dpkg-deb -c "${packages[1]}") >&2 || true
  rm -rf "$unpacked"
  exit 1
fi
echo "The package is the same from both folders: $(sha256sum "${packages[0]}" | cut -d' ' -f1)"
unpacked=$(mktemp -d)
dpkg-deb -x "${packages[0]}" "$unpacked"
tools/check-hardening.sh "$unpacked/usr/bin/veltrane"
rm -rf "$unpacked"
if command -v lintian >/dev/null; then
  # Its hardening tags are warnings and mere information; any of them fails.
  lintian --display-info --fail-on error "${packages[0]}" | tee "$work/defaults.lintian"
  if grep -q 'hardening-' "$work/defaults.lintian"; then
    echo "check-builds: lintian finds the default build not hardened" >&2
    exit 1
  fi
  echo "lintian: no errors and no hardening tags in $(basename "${packages[0]}")"
else
  echo "lintian is not installed: the package is not checked"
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
tools/check-hardening.sh "$work/debian/veltrane"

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
step "done"
