#!/usr/bin/env bash
# Measures an applications refresh over 50 and 500 windows of the X test
# client on Xvfb under openbox, beside `wmctrl -lp` on the same display.
# Usage: tools/bench_refresh.sh [BENCH_BINARY CLIENT_BINARY]  (or: ninja -C build bench_refresh)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/tests/veltrane_refresh_bench}"
client="${2:-build/tests/veltrane_x_test_client}"
for tool in Xvfb openbox wmctrl xprop; do
  command -v "$tool" >/dev/null || { echo "bench_refresh: $tool is missing" >&2; exit 1; }
done
# Everything runs in a PID namespace of its own, so nothing outlives the run.
if [ -z "${VELTRANE_BENCH_INSIDE:-}" ]; then
  VELTRANE_BENCH_INSIDE=1 exec unshare --pid --fork --mount-proc --kill-child "$0" "$bench" "$client"
fi

work=$(mktemp -d)
# Xvfb removes its socket and lock file on SIGTERM only if it is let finish:
# when this script (the namespace's first process) ends, everything left in
# the namespace is killed outright.
trap 'kill $(jobs -p) 2>/dev/null || true; [ -z "${xvfb:-}" ] || wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 5>"$work/display"
Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 1280x1024x24 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done

now_ms() { date +%s%N; }
printf '%-8s %-28s %-28s %-22s\n' windows "veltrane refresh, median (ms)" "of it the listing, median" "wmctrl -lp, best (ms)"
for count in 50 500; do
  coproc CLIENT { exec "$client" --count "$count" Bench; }
  while read -r line <&"${CLIENT[0]}"; do [ "$line" = ready ] && break; done
  # Until the window manager lists them all.
  for _ in $(seq 400); do
    [ "$(wmctrl -l | grep -c ' Bench ')" -ge "$count" ] && break; sleep 0.05
  done
  result=$("$bench" 20)
  median=$(sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' <<<"$result")
  listing=$(sed -n 's/.*listing_median_ms=\([0-9.]*\).*/\1/p' <<<"$result")
  best_wmctrl=""
  for _ in $(seq 5); do
    start=$(now_ms); wmctrl -lp >/dev/null; end=$(now_ms)
    t=$(( (end - start) / 1000 ))
    if [ -z "$best_wmctrl" ] || [ "$t" -lt "$best_wmctrl" ]; then best_wmctrl=$t; fi
  done
  printf '%-8s %-28s %-28s %-22s\n' "$count" "$median" "$listing" "$(awk "BEGIN{printf \"%.3f\", $best_wmctrl/1000}")"
  kill "$CLIENT_PID"; wait "$CLIENT_PID" 2>/dev/null || true
done
