#!/usr/bin/env bash
# The tray menu, read and clicked over a private session bus with a stand-in tray host:
# "显示窗口" above "退出"; "显示窗口" brings a hidden window back; "退出" ends the program.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
source "$here/bus.sh"

open_window TOLVIK_LOG=info
start_bus
"$PY" "$here/tray.py" watcher "$work/items" &
watcher=$!
pids+=($watcher)
wait_for 10 bash -c "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true" ||
  fail "the stand-in tray host did not start"
ok "private bus and tray host"

app=$(portable_copy app)
# The tray icon's file goes to a folder of its own under TMPDIR, which must go at exit.
mkdir "$work/tmp"
TMPDIR="$work/tmp" "$app/tolvik" >"$app/out.txt" 2>"$app/err.txt" &
pid=$!
# First in the clean-up list: on a failure the program goes before the bus it is on.
pids=($pid "${pids[@]}")
# A loaded machine (CI runs the page's suites beside this) can take long to start WebKit.
wait_for 90 test -s "$work/items" || fail "the tray icon never registered"
item=$(head -1 "$work/items")
labels() { "$PY" "$here/tray.py" labels "$item" main 2>/dev/null; }
has_menu() { [ "$(labels | tr '\n' ' ')" = "显示窗口 退出 " ]; }
wait_for 30 has_menu || fail "tray menu is \"$(labels | tr '\n' ' ')\""
ok "the tray menu: 显示窗口 above 退出"
compgen -G "$work/tmp/tolvik-tray-*/*.png" >/dev/null || fail "no tray icon under TMPDIR"

find_window() {
  win=$(xwininfo -root -tree | grep -F '"拓序客 Tolvik": ("tolvik" "Tolvik")' | awk '{print $1}' | head -1)
  [ -n "$win" ]
}
wait_for 30 find_window || fail "no window"
"$PY" "$here/x11.py" close "$win"
unmapped() { xwininfo -id "$win" | grep -q IsUnMapped; }
mapped() { xwininfo -id "$win" | grep -q IsViewable; }
wait_for 30 unmapped || fail "close did not hide the window"
# A click the busy program did not answer in time is tried again; a second one does no harm.
click_show() { "$PY" "$here/tray.py" click "$item" main "显示窗口" 2>/dev/null; }
wait_for 30 click_show || fail "click 显示窗口"
wait_for 30 mapped || fail "显示窗口 did not show the window again"
ok "显示窗口 shows the hidden window again"

# The program may end before it answers the click, so only its ending counts.
"$PY" "$here/tray.py" click "$item" main "退出" 2>/dev/null
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 30 ended || fail "退出 did not end the program"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "exit status $status after 退出"
log_has "$app" "Tolvik exited" || fail "no \"Tolvik exited\""
compgen -G "$work/tmp/tolvik-tray-*" >/dev/null && fail "the tray icon's folder is left: $(ls "$work/tmp")"
ok "退出 ends it with status 0 and \"Tolvik exited\", its tray icon folder removed"
# The bus goes last: a lost bus would end a GLib program with SIGTERM.
kill "$watcher" "$bus" 2>/dev/null
