#!/usr/bin/env bash
# The settings view in the real window, driven through WebDriver under Xvfb: a folder watcher
# started with the view's own controls shows the runs of the JPEGs copied in, through a view
# switch and a window hidden to the tray; the theme and the language switch the page at once and
# are saved. Over a private session bus with a stand-in tray host, for the tray's "显示窗口".
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
source "$here/bus.sh"

open_window
mkdir -p "$HOME"
start_bus
"$PY" "$here/tray.py" watcher "$work/items" &
pids+=($!)
touch "$work/items"
ok "Xvfb on $DISPLAY, a private bus and a tray host"

app=$(portable_copy app)
mkdir -p "$work/drop/inbox" "$work/files" "$work/jpegs"
for n in IMG_0001 IMG_0002 IMG_0010 notes; do printf '%s' "$n" >"$work/files/$n.jpg"; done
"$PY" "$here/make_jpegs.py" "$work/jpegs" 1 64 48 || fail "no JPEG to copy in"
# The driver's environment is the program's: it finds the private bus.
start_driver
ok "WebKitWebDriver on port $port"

node "$here/settings.mjs" "http://127.0.0.1:$port" "$app" "$work/drop/inbox" "$work/files" "$work/jpegs" "$work/items" ||
  fail "the settings roads in the window"
ok "watcher runs, theme and language in the real window"
session_ended "$app"
