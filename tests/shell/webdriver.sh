#!/usr/bin/env bash
# WebKit's WebDriver drives the program, started with its automation flag, under Xvfb.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window
app=$(portable_copy app)
start_driver
timeout 120 "$PY" "$here/webdriver.py" "$port" "$app/tolvik" || fail "webdriver session"
session_ended "$app"
