#!/usr/bin/env bash
# The window: time from start to the first painted page and the memory of the whole process
# tree, for the program and for a plain WebKitGTK window (python3-gi) loading the same page,
# alternating in the same run on a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/tolvik"
runs=${WINDOW_RUNS:-3}
PY=/usr/bin/python3
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" HOME="$work/home"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/app"
cp "$exe" "$work/app/tolvik"
touch "$work/app/tolvik.portable"

echo "run  who      first_paint_ms  tree_rss_MiB  tree_pss_MiB"
for i in $(seq "$runs"); do
  printf '%-4s %-8s %s\n' "$i" tolvik "$("$PY" "$root/bench/window.py" tolvik "$work/app/tolvik")"
  printf '%-4s %-8s %s\n' "$i" webkit "$("$PY" "$root/bench/window.py" peer "$root/ui/dist")"
done
