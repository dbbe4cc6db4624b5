#!/usr/bin/env bash
# Compiles the program half (app/, tasklist/ and the resource script) with
# mingw-w64 against the real Win32 headers, with only tools/win32/ standing
# in for the handheld shell's declarations. Compiling is the check: it keeps
# the program free of anything but the system's interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
if ! command -v "$compiler" >/dev/null; then
  echo "check-win32: $compiler is missing; tools/install-deps.sh --ci installs it" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++20 -municode -DUNICODE -D_UNICODE
       -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
       -Itools/win32 -Iapp -Itasklist -Iresources)
for source in app/*.cpp tasklist/*.cpp; do
  "$compiler" "${flags[@]}" -c "$source" -o "$out/$(basename "$source" .cpp).o"
done
"$windres" -DUNICODE -Iresources -i resources/veltrane.rc -o "$out/veltrane.res" --output-format=res
echo "The program half compiles for the real system."
