#!/usr/bin/env bash
# Starts a virtual X server, runs Veltrane on it beside a few sample
# application windows, and writes pictures of its two views:
# OUTDIR/applications-view.png, then OUTDIR/processes-view.png after
# View > Processes is chosen through the menu bar.
# Usage: tools/screenshot.sh [VELTRANE_BINARY [OUTDIR]]   (OUTDIR: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
binary="${1:-build/veltrane}"
outdir="${2:-docs}"
case "$outdir" in /*) ;; *) outdir="$root/$outdir" ;; esac
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done
# A PID namespace of its own, so the processes view shows only this run.
# Without the right to make one, it runs among the machine's processes.
if [ -z "${VELTRANE_SCREENSHOT_INSIDE:-}" ] && unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  VELTRANE_SCREENSHOT_INSIDE=1 exec unshare --pid --fork --mount-proc --kill-child "$0" "$binary" "$outdir"
fi

work=$(mktemp -d)
# Xvfb removes its socket and lock file on SIGTERM only if it is let finish:
# when this script (the namespace's first process) ends, everything left in
# the namespace is killed outright.
trap 'kill $(jobs -p) 2>/dev/null || true; [ -z "${xvfb:-}" ] || wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 5>"$work/display"
Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 800x600x24 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
# Some applications for the list to show, when the test client is built.
client="$(dirname "$binary")/tests/veltrane_x_test_client"
if [ -x "$client" ]; then
  "$client" mail,title="Inbox - Mail" calc,title=Calculator notes,title=Notes notes2,title=Notes \
    >"$work/client.log" 2>&1 &
  for _ in $(seq 200); do grep -q '^ready' "$work/client.log" && break; sleep 0.05; done
fi
VELTRANE_AUTOMATION="$work/automation" "$binary" >"$work/veltrane.log" 2>&1 &
for _ in $(seq 200); do [ -S "$work/automation" ] && break; sleep 0.05; done

# Asks the program's automation channel; prints the answer's value at a path.
ask() {
  python3 - "$work/automation" "$@" <<'PY'
import json, socket, sys
path, command, *want = sys.argv[1:]
s = socket.socket(socket.AF_UNIX)
s.connect(path)
s.sendall((command + "\n").encode())
answer = json.loads(s.makefile().readline())
def find(windows, cls):
    for w in windows:
        if w["class"] == cls and w["visible"]:
            return w
        found = find(w.get("children", []), cls)
        if found:
            return found
if want and want[0] == "view-button":
    bar = find(answer["windows"], "menu_worker")
    if not bar:
        sys.exit("screenshot: the program shows no menu bar")
    b = [b for b in bar["buttons"] if b["command"] == 40004][0]["rect"]
    print((b["left"] + b["right"]) // 2, (b["top"] + b["bottom"]) // 2)
elif want and want[0] == "processes-item":
    popup = find(answer["windows"], "menu_popup")
    if not popup:
        sys.exit(1)
    r = popup["rect"]
    print((r["left"] + r["right"]) // 2, r["top"] + (r["bottom"] - r["top"]) * 5 // 6)
elif want and want[0] == "list-header":
    lst = find(answer["windows"], "SysListView32")
    print(lst.get("header", "") if lst else "")
PY
}

window=""
for _ in $(seq 200); do
  window=$(xdotool search --name '^Veltrane$' 2>/dev/null | head -n1) && [ -n "$window" ] && break; sleep 0.05
done
[ -n "$window" ] || { echo "screenshot: Veltrane did not show its window" >&2; cat "$work/veltrane.log" >&2; exit 1; }
# The program's screen, cut from the whole root window.
shoot() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}
sleep 0.3 # let the first paint reach the server
mkdir -p "$outdir"
shoot "$outdir/applications-view.png"

read -r x y < <(ask windows view-button)
xdotool mousemove --window "$window" "$x" "$y" click 1
for _ in $(seq 100); do ask windows processes-item >/dev/null 2>&1 && break; sleep 0.05; done
read -r x y < <(ask windows processes-item)
xdotool mousemove --window "$window" "$x" "$y" click 1
for _ in $(seq 100); do [ "$(ask windows list-header)" = Process ] && break; sleep 0.05; done
xdotool mousemove --window "$window" 0 0
sleep 0.3
shoot "$outdir/processes-view.png"
echo "Wrote $outdir/applications-view.png and $outdir/processes-view.png"
