#!/usr/bin/env bash
# The native file dialog in the real program: a path typed into it is chosen, and using it
# leaves no error of GTK's in the day's log.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window TOLVIK_LOG=warn
mkdir -p "$HOME"
echo chosen >"$work/chosen file.txt"
app=$(portable_copy app)
start_driver
timeout 150 "$PY" "$here/dialog.py" "$port" "$app/tolvik" "$work/chosen file.txt" "$work/shot.png" || fail "the file dialog"
session_ended "$app"
log=$(day_log "$app")
grep -q "WIDGET_REALIZED_FOR_EVENT" "$log" && fail "GTK's assertions in the log: $(grep -m1 assertion "$log")"
grep -q " ERROR " "$log" && fail "an error in the log: $(grep -m1 " ERROR " "$log")"
ok "the dialog left no error in the day's log"
