#!/usr/bin/env bash
# Checks that the README and the manual page tell the same facts (each line
# of data/shared-facts.txt is in both, as text), that the README names no
# version but the release's, and that the About box shows the release's
# version. The manual is the one a build made from data/veltrane.1.in.
# Usage: tools/check-docs.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
# UTF-8 throughout, whatever the caller's locale: col escapes the manual's
# non-ASCII characters in a plain C one.
export LC_ALL=C.UTF-8
build="$1"
manual="$build/data/veltrane.1"
failures=0
fail() { echo "check-docs: $*" >&2; failures=$((failures + 1)); }

if ! command -v man >/dev/null; then
  echo "check-docs: man (man-db) is not installed; the manual cannot be read as text"
  exit 77
fi
[ -f "$manual" ] || { echo "check-docs: no manual at $manual; build first" >&2; exit 1; }

# Text as one line of words: lower case, single spaces.
flatten() { tr '\n\t' '  ' | tr -s ' ' | tr '[:upper:]' '[:lower:]'; }
# The manual as a reader sees it, without hyphenation or line breaks.
manual_text=$(MANWIDTH=10000 man --nh --nj -E UTF-8 -l "$manual" 2>/dev/null | col -b | flatten)
# The README without its emphasis and code marks.
readme_text=$(sed -e 's/\*\*//g' -e 's/`//g' README.md | flatten)

while IFS= read -r fact; do
  case "$fact" in '#'* | '') continue ;; esac
  wanted=$(printf '%s' "$fact" | flatten)
  [[ "$readme_text" == *"$wanted"* ]] || fail "README.md does not say: $fact"
  [[ "$manual_text" == *"$wanted"* ]] || fail "the manual page does not say: $fact"
done <data/shared-facts.txt

version=$(sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\) (.*)$/\1/p' NEWS | head -n 1)
for named in $(grep -o 'veltrane[_ -][0-9][0-9.]*[0-9]' README.md | grep -o '[0-9][0-9.]*$' | sort -u); do
  [ "$named" = "$version" ] || fail "README.md names version $named; the release in NEWS is $version"
done
shown=$(sed -n 's/.*"vlt Version \([0-9.]*\)".*/\1/p' resources/veltrane.rc)
[ "$shown" = "${version%.*}" ] || fail "the About box shows version '$shown'; the release in NEWS is $version"

if [ "$failures" -gt 0 ]; then
  echo "check-docs: $failures problems; data/shared-facts.txt lists what both must say" >&2
  exit 1
fi
echo "check-docs: the README and the manual tell the same facts, and every version shown is $version"
