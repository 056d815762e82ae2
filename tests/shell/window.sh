#!/usr/bin/env bash
# The real program under Xvfb, from a portable copy: start-up, the window and its page, a close
# request that hides it, SIGTERM, and a start-up whose setup hook fails.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window TOLVIK_LOG=info
ok "Xvfb on $DISPLAY"

app=$(portable_copy app)
"$app/tolvik" >"$app/out.txt" 2>"$app/err.txt" &
pid=$!
pids+=($pid)
wait_for 90 log_has "$app" "Tolvik started" || fail "no \"Tolvik started\" in the day's log"
log_has "$app" "Tracing initialized, log dir: $app/data/logs" || fail "log start line"
[ -d "$app/data/webview" ] || fail "no portable web-view folder"
ok "started, \"Tolvik started\" in the day's log"

find_window() {
  win=$(xwininfo -root -tree | grep -F '"拓序客 Tolvik": ("tolvik" "Tolvik")' | awk '{print $1}' | head -1)
  [ -n "$win" ]
}
wait_for 30 find_window || fail "no window titled 拓序客 Tolvik"
info=$(xwininfo -id "$win")
field() { echo "$info" | awk -F: -v k="$1" '$1 ~ k {gsub(/ /, "", $2); print $2}'; }
[ "$(field '  Width')" = 1100 ] && [ "$(field '  Height')" = 720 ] ||
  fail "size $(field '  Width')x$(field '  Height'), not 1100x720"
[ "$(field 'Absolute upper-left X')" = 250 ] && [ "$(field 'Absolute upper-left Y')" = 140 ] ||
  fail "not centred on 1600x1000: at $(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y')"
xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 900 by 600" || fail "minimum size"
ok "window: title, 1100x720, centred, minimum 900x600"

# The first paint trails the load: poll until the window shows more than a blank surface.
painted() { [ "$("$PY" "$here/x11.py" colours 250 140 1100 720)" -gt 20 ]; }
wait_for 60 painted || fail "the page never painted"
ok "the page is painted"

"$PY" "$here/x11.py" close "$win"
unmapped() { xwininfo -id "$win" | grep -q IsUnMapped; }
wait_for 30 unmapped || fail "a close request did not hide the window"
kill -0 "$pid" 2>/dev/null || fail "the process ended on a close request"
ok "a close request hides the window; the program keeps running"

kill -TERM "$pid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 30 ended || fail "SIGTERM did not end the program"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
log_has "$app" "Tolvik exited" || fail "no \"Tolvik exited\" after SIGTERM"
ok "SIGTERM ends it with status 0 and \"Tolvik exited\""

# A file named "data" beside the executable: the log folder cannot be made.
bad=$(portable_copy bad)
touch "$bad/data"
timeout 30 "$bad/tolvik" >"$bad/out.txt" 2>"$bad/err.txt"
status=$?
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "status $status with a file named data"
grep -qF "Failed to setup app: error encountered during setup hook: " "$bad/err.txt" ||
  fail "no setup message on stderr"
rm -f "$bad/err.txt"
ok "a file named \"data\": the setup message and status $status"
