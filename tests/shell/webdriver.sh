#!/usr/bin/env bash
# WebKit's WebDriver drives the program, started with its automation flag, under Xvfb.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

export HOME="$work/home"
unset WEBVIEW2_USER_DATA_FOLDER DBUS_SESSION_BUS_ADDRESS
start_x
app=$(portable_copy app)
port=$("$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
WebKitWebDriver --port="$port" >"$app/driver.txt" 2>&1 &
driver=$!
pids+=($driver)
timeout 120 "$PY" "$here/webdriver.py" "$port" "$app/tolvik" || fail "webdriver session"
# Deleting the session closes the view, which ends the program.
gone() { ! pgrep -f "^$app/tolvik" >/dev/null; }
wait_for 20 gone || fail "the program outlived its session"
ok "the session ended the program"
