#!/usr/bin/env bash
# Checks that every C++ line changed since the commit named in
# tools/format-base follows .clang-format; with --fix, reformats those lines.
# "Changed" is the difference between that commit and the working tree, so
# on a clean checkout it is everything committed since the base. Lines older
# than the base keep their layout until they are next touched.
set -euo pipefail
cd "$(dirname "$0")/.."

base=$(cat tools/format-base)
if ! git cat-file -e "$base^{commit}" 2>/dev/null && [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  git fetch --quiet --unshallow || true
fi
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "check-format: the base commit $base is not in this clone's history" >&2
  exit 1
fi

changes() { git diff -U0 --no-color "$base" -- '*.cpp' '*.h'; }
if [ "${1:-}" = --fix ]; then
  changes | clang-format-diff -p1 -i
  exit 0
fi
wrong=$(changes | clang-format-diff -p1)
if [ -n "$wrong" ]; then
  printf '%s\n' "$wrong"
  echo "check-format: the lines above do not follow .clang-format; tools/check-format.sh --fix mends them" >&2
  exit 1
fi
echo "Every line changed since $(git rev-parse --short "$base") follows .clang-format."
