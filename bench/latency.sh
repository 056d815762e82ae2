#!/usr/bin/env bash
# The window's responsiveness during a long batch: the script round trip (median and worst)
# while 48 JPEGs of 4000 x 3000 are converted to PNG, for build/tolvik and, beside it in the
# same run, LATENCY_BEFORE (another build of the program, such as one from before the command
# thread). Private Xvfb and WebKitWebDriver; LATENCY_RUNS runs each, taking turns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${LATENCY_RUNS:-3}
PY=/usr/bin/python3
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" HOME="$work/home"
unset DBUS_SESSION_BUS_ADDRESS WEBVIEW2_USER_DATA_FOLDER
port=$("$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
WebKitWebDriver --port="$port" >"$work/driver.txt" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "$PY" -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/status', timeout=1)" 2>/dev/null && break
  sleep 0.1
done
mkdir -p "$work/photos"
"$PY" "$root/tests/shell/make_jpegs.py" "$work/photos" 48 4000 3000

# portable copies, so every run starts with fresh data
copy() {
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/tolvik"
  touch "$work/$1/tolvik.portable"
}
who=(tolvik)
copy tolvik "$root/build/tolvik"
if [ -n "${LATENCY_BEFORE:-}" ]; then
  who+=(before)
  copy before "$LATENCY_BEFORE"
fi

echo "run  who      batch_ms  reads  median_ms  worst_ms"
for i in $(seq "$runs"); do
  for w in "${who[@]}"; do
    rm -rf "$work/$w/data" "$work/photos"/*.png
    printf '%-4s %-8s %s\n' "$i" "$w" "$(node "$root/bench/latency.mjs" "http://127.0.0.1:$port" "$work/$w/tolvik" "$work/photos" |
      awk '{printf "%8s  %5s  %9s  %8s", $1, $2, $3, $4}')"
  done
done
