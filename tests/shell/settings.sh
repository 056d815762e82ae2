#!/usr/bin/env bash
# The settings view in the real window, driven through WebDriver under Xvfb: the theme and the
# language switch the page at once and are saved; a folder watcher's runs show under it.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

export HOME="$work/home"
unset WEBVIEW2_USER_DATA_FOLDER DBUS_SESSION_BUS_ADDRESS
start_x
ok "Xvfb on $DISPLAY"

app=$(portable_copy app)
mkdir -p "$work/drop/inbox" "$work/files"
for n in IMG_0001 IMG_0002 IMG_0010 notes; do printf '%s' "$n" >"$work/files/$n.jpg"; done
start_driver
ok "WebKitWebDriver on port $port"

node "$here/settings.mjs" "http://127.0.0.1:$port" "$app" "$work/drop/inbox" "$work/files" || fail "the settings roads in the window"
ok "theme and language in the real window"
session_ended "$app"
