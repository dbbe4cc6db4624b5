#!/usr/bin/env bash
# Measures a refresh beside its peers at the machine's own process count and
# among 1.2k and 5.2k idle processes (and 20k with VELTRANE_BENCH_20K=1), each
# of those in a PID namespace of its own (so they all end with it; needs root).
#   applications: 500 windows of the X test client on Xvfb under openbox;
#                 Veltrane's refresh, a minimal XCB walk and `wmctrl -lp`,
#                 then exec to first frame of the real program, under
#                 openbox and without a window manager
#   processes:    Veltrane's refresh, `ps -e -o pid=,comm=` and a C walk
#   activation:   the real program on the same desktop, refreshed by moving
#                 the focus to it, during a storm of 200 exec/s: its processes
#                 view as root and as a user of its own, its applications
#                 view, each beside all the peers; its memory, descriptors,
#                 idle wake-ups and a second copy's hand-over
# Usage: tools/bench_refresh.sh applications|processes|activation BENCH CLIENT VELTRANE
# (or: ninja -C build bench_refresh / bench_processes). Never part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
view="${1:?applications or processes}"
bench="${2:-build/tests/veltrane_refresh_bench}"
client="${3:-build/tests/veltrane_x_test_client}"
veltrane="${4:-build/veltrane}"
# The activation runs have three programs and six peers to a round: fewer.
if [ "$view" = activation ]; then
  rounds="${VELTRANE_BENCH_ROUNDS:-5}"
  reps="${VELTRANE_BENCH_REPS:-3}"
else
  rounds="${VELTRANE_BENCH_ROUNDS:-9}"
  reps="${VELTRANE_BENCH_REPS:-7}"
fi
windows=500

needed=(ps)
[ "$view" = processes ] || needed+=(Xvfb openbox wmctrl xprop)
[ "$view" = activation ] && needed+=(top setpriv xdotool)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "bench_refresh: $tool is missing" >&2; exit 1; }
done

# What the script started, ended with it however it ends. Xvfb removes its
# socket and lock file on SIGTERM only if it is let finish, so it is waited
# for: in a namespace, whatever is left when this script ends is killed.
pids=()
trap '[ ${#pids[@]} -eq 0 ] || { kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null; } || true' EXIT

# One scenario: the count of processes to measure among (0: as they are).
measure() {
  local processes="$1"
  if [ "$view" = processes ]; then
    "$bench" processes --processes "$processes" --rounds "$rounds" --reps "$reps"
    return
  fi
  local work
  work=$(mktemp -d)
  exec 5>"$work/display"
  Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 1280x1024x24 2>"$work/xvfb.log" & pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  exec 5>&-
  export DISPLAY=":$(head -n1 "$work/display")"
  openbox --sm-disable >"$work/openbox.log" 2>&1 & pids+=($!)
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  coproc CLIENT { exec "$client" --count "$windows" Bench; }
  pids+=("$CLIENT_PID")
  while read -r line <&"${CLIENT[0]}"; do [ "$line" = ready ] && break; done
  for _ in $(seq 400); do
    [ "$(wmctrl -l | grep -c ' Bench ')" -ge "$windows" ] && break; sleep 0.05
  done
  if [ "$view" = activation ]; then
    # A uid no account has: the program as a user who owns none of the
    # processes it lists.
    for run in "--view processes" "--view processes --uid 61234" "--view applications"; do
      # shellcheck disable=SC2086
      "$bench" activation $run --processes "$processes" --rounds "$rounds" --reps "$reps" --veltrane "$veltrane" || true
    done
  else
    "$bench" applications --processes "$processes" --rounds "$rounds" --reps "$reps" --veltrane "$veltrane" --client "$client" || true
    # The program's own start, without the window manager's time to frame it.
    kill "${pids[1]}"; wait "${pids[1]}" 2>/dev/null || true
    "$bench" first-frame --processes "$processes" --rounds "$rounds" --veltrane "$veltrane" --client "$client" || true
  fi
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
  pids=()
  rm -rf "$work"
}

if [ -n "${VELTRANE_BENCH_PROCESSES:-}" ]; then
  # Inside the namespace: its init, with a /proc of its own.
  measure "$VELTRANE_BENCH_PROCESSES"
  exit 0
fi
echo "== the machine's own processes"
measure 0
[ "$(id -u)" -eq 0 ] || { echo "bench_refresh: the 1.2k and 5.2k runs need root for their PID namespaces" >&2; exit 1; }
counts=(1200 5200)
[ -n "${VELTRANE_BENCH_20K:-}" ] && counts+=(20000)
for processes in "${counts[@]}"; do
  echo "== $processes processes, in a PID namespace of their own"
  VELTRANE_BENCH_PROCESSES=$processes unshare --pid --fork --mount-proc --kill-child "$0" "$view" "$bench" "$client" "$veltrane"
done
