#!/usr/bin/env bash
# One program per data folder, over a private session bus: a second start of a portable copy
# brings the running window back (shown, raised, focused) and exits 0; another copy with its own
# data folder runs beside it; without a session bus a program runs alone and says so in its log.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
source "$here/bus.sh"

open_window TOLVIK_LOG=info
start_bus
ok "Xvfb and a private bus"

# windows_of_pid PID: the main windows of that process.
windows_of_pid() {
  local w
  for w in $(xdotool search --all --pid "$1" --name '^拓序客 Tolvik$' 2>/dev/null); do
    if xprop -id "$w" WM_CLASS | grep -qF '"tolvik", "Tolvik"'; then echo "$w"; fi
  done
}
# window_of DIR: the X window of the program started from DIR (its title is every copy's).
window_of() {
  local pid w
  pid=$(pgrep -f "^$1/tolvik\$" | head -1)
  [ -n "$pid" ] || return 1
  w=$(windows_of_pid "$pid" | head -1)
  [ -n "$w" ] && echo "$w"
}
# start DIR: the program from DIR, first in the clean-up list (it goes before the bus).
start() {
  "$1/tolvik" >"$1/out.txt" 2>"$1/err.txt" &
  pids=($! "${pids[@]}")
  wait_for 90 log_has "$1" "Tolvik started" || fail "$1 did not start"
}
mapped() { xwininfo -id "$1" | grep -q IsViewable; }
unmapped() { xwininfo -id "$1" | grep -q IsUnMapped; }
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
# topmost WIN...: the first window given lies above the others (xwininfo lists the top first).
topmost() {
  local order
  order=$(xwininfo -root -children | awk '{print $1}' | while read -r id; do printf '%d\n' "$id" 2>/dev/null; done)
  local first=$1 w
  shift
  for w in "$@"; do
    [ "$(echo "$order" | grep -nx "$first" | cut -d: -f1)" -lt "$(echo "$order" | grep -nx "$w" | cut -d: -f1)" ] || return 1
  done
}

a=$(portable_copy a)
start "$a"
wait_for 30 window_of "$a" >/dev/null || fail "no window of the first copy"
win_a=$(window_of "$a")
pid_a=${pids[0]}
ok "the first copy runs"

b=$(portable_copy b)
start "$b"
wait_for 30 window_of "$b" >/dev/null || fail "no window of a copy with its own data folder"
win_b=$(window_of "$b")
kill -0 "$pid_a" || fail "the first copy ended when another data folder's started"
ok "a copy with its own data folder runs beside it"

"$PY" "$here/x11.py" close "$win_a"
wait_for 30 unmapped "$win_a" || fail "close did not hide the window"
timeout 60 "$a/tolvik" >"$a/second-out.txt" 2>"$a/second-err.txt"
status=$?
[ "$status" = 0 ] || fail "the second start ended with status $status"
[ ! -s "$a/second-out.txt" ] && [ ! -s "$a/second-err.txt" ] || fail "the second start wrote $(cat "$a/second-out.txt" "$a/second-err.txt")"
wait_for 30 mapped "$win_a" || fail "the second start did not show the hidden window"
wait_for 30 focused "$win_a" || fail "the first window did not get the focus (focus on $(xdotool getwindowfocus))"
topmost "$win_a" "$win_b" || fail "the first window is not raised above the other copy's"
[ "$(windows_of_pid "$pid_a" | wc -l)" = 1 ] || fail "a second window opened"
kill -0 "$pid_a" || fail "the first copy ended"
ok "a second start shows, raises and focuses the first window and exits 0"

# No session bus: the program runs alone and its log says so.
c=$(portable_copy c)
(unset DBUS_SESSION_BUS_ADDRESS && exec "$c/tolvik" >"$c/out.txt" 2>"$c/err.txt") &
pids=($! "${pids[@]}")
alone() { log_has "$c" "running alone: no session bus"; }
wait_for 90 alone || fail "no WARN line without a session bus"
grep -F "running alone" "$(day_log "$c")" | grep -q WARN || fail "the line is not at WARN"
ok "without a session bus it runs alone, with a WARN line"

for p in "${pids[@]}"; do [ "$p" = "$bus" ] || kill "$p" 2>/dev/null; done
