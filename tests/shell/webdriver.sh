#!/usr/bin/env bash
# WebKit's WebDriver drives the program, started with its automation flag, under Xvfb.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

export HOME="$work/home"
unset WEBVIEW2_USER_DATA_FOLDER DBUS_SESSION_BUS_ADDRESS
start_x
app=$(portable_copy app)
start_driver
timeout 120 "$PY" "$here/webdriver.py" "$port" "$app/tolvik" || fail "webdriver session"
session_ended "$app"
