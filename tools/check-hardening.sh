#!/usr/bin/env bash
# Checks, from what their ELF files say, that programs were built hardened:
# position-independent, their relocations read-only once loaded (RELRO) and
# all bound at start (BIND_NOW), with the stack protector and the C
# library's fortified functions in use.
# Usage: tools/check-hardening.sh PROGRAM...
set -euo pipefail
failures=0
for program in "$@"; do
  fail() { echo "check-hardening: $program: $*" >&2; failures=$((failures + 1)); }
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  segments=$(readelf -lW "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  { grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.* PIE' <<<"$dynamic"; } ||
    fail "not a position-independent executable"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "no read-only relocations (no GNU_RELRO segment)"
  grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "symbols are bound lazily (no BIND_NOW)"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail is not used)"
  grep -E ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" | grep -qv ' __stack_chk_fail' ||
    fail "no fortified functions (_FORTIFY_SOURCE)"
done
if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "check-hardening: $# programs are PIE, with full RELRO, the stack protector and fortified functions"
