#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build-fuzz/ and runs each for
# VELTRANE_FUZZ_SECONDS (20 unless set) from its committed seed corpus in
# tests/fuzz/corpus/. Fails on any crash, leak, timeout or sanitizer report;
# what made it fail is kept in build-fuzz/findings/.
#   tools/ci-fuzz.sh [name...]   only the harnesses named (e.g. bitmap)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
seconds="${VELTRANE_FUZZ_SECONDS:-20}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DVELTRANE_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTRANE_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" --target fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for harness in "$dir"/tests/fuzz/*_fuzzer; do
    name="$(basename "$harness")"
    names+=("${name%_fuzzer}")
  done
fi

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
findings="$PWD/$dir/findings"
mkdir -p "$findings"
failed=()
for name in "${names[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="$dir/corpus/$name"
  mkdir -p "$work"
  echo "== $name: ${seconds} s"
  if ! "$dir/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      "$work" "tests/fuzz/corpus/$name" >"$dir/$name.log" 2>&1; then
    tail -n 60 "$dir/$name.log"
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units|^Done' "$dir/$name.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $findings)"
  exit 1
fi
