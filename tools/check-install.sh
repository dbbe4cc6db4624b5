#!/usr/bin/env bash
# Installs a build into a temporary folder as a package would (prefix /usr)
# and checks the tree: exactly the files a desktop needs, a program of the
# project's version without the test doubles, icons of their sizes, and,
# where the validators are installed, a valid launcher, metainfo and manual.
# Usage: tools/check-install.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "check-install: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"

expected=(
  bin/veltrane
  share/applications/veltrane.desktop
  share/doc/veltrane/LICENSE
  share/icons/hicolor/16x16/apps/veltrane.png
  share/icons/hicolor/32x32/apps/veltrane.png
  share/icons/hicolor/48x48/apps/veltrane.png
  share/icons/hicolor/64x64/apps/veltrane.png
  share/icons/hicolor/128x128/apps/veltrane.png
  share/icons/hicolor/scalable/apps/veltrane.svg
  share/man/man1/veltrane.1
  share/metainfo/veltrane.metainfo.xml
)
installed=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
if ! diff -u <(printf 'usr/%s\n' "${expected[@]}" | sort) <(echo "$installed") >"$stage/tree.diff"; then
  fail "the installed files are not the expected ones (- expected, + installed):"
  tail -n +3 "$stage/tree.diff" | grep '^[-+]' >&2
fi

program="$root/bin/veltrane"
[ -x "$program" ] || fail "bin/veltrane is not executable"
shown=$(env -u DISPLAY "$program" --version 2>&1) || fail "veltrane --version failed"
[ "$shown" = "veltrane $version" ] || fail "veltrane --version says '$shown', not 'veltrane $version'"
if command -v nm >/dev/null && nm -C "$program" 2>/dev/null | grep -q 'platform::testing::\(script_processes\|fail_menu_bar\|reset_platform\)'; then
  fail "the installed program carries the test doubles"
fi

# A PNG's width and height are the two big-endian words after its signature and IHDR header.
for size in 16 32 48 64 128; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/veltrane.png"
  [ -f "$png" ] || continue
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] ))
  height=$(( (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7] ))
  [ "$width x $height" = "$size x $size" ] || fail "the ${size}x${size} icon is $width x $height"
done

desktop="$root/share/applications/veltrane.desktop"
# The program by its installed path: KWin matches a client's executable
# against the Exec lines of installed entries before it hands out its window
# list, and looks no bare name up on PATH.
for line in "Exec=/usr/bin/veltrane" "Icon=veltrane" "StartupWMClass=VLT" "Categories=System;Monitor;" \
  "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management"; do
  grep -qxF "$line" "$desktop" || fail "veltrane.desktop has no line $line"
done

validated=()
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" >&2 || fail "desktop-file-validate refuses veltrane.desktop"
  validated+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/share/metainfo/veltrane.metainfo.xml" >"$stage/appstream.log" 2>&1 ||
    { cat "$stage/appstream.log" >&2; fail "appstreamcli refuses veltrane.metainfo.xml"; }
  validated+=(appstreamcli)
fi
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/share/man/man1/veltrane.1" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "the manual page has faults: $warnings"
  validated+=(man)
fi

if [ "$failures" -gt 0 ]; then
  echo "check-install: $failures problems" >&2
  exit 1
fi
echo "check-install: the tree is as expected; validated with: ${validated[*]:-no validator installed}"
