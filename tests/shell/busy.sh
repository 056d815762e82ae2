#!/usr/bin/env bash
# The window stays responsive through a long image batch, which "取消" stops and "撤销" takes
# back (busy.mjs), driven through WebKit's WebDriver under Xvfb.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window
ok "Xvfb on $DISPLAY"

app=$(portable_copy app)
mkdir -p "$work/photos"
"$PY" "$here/make_jpegs.py" "$work/photos" 48 4000 3000 || fail "the photos"
ok "48 photos of 4000 x 3000"

start_driver
ok "WebKitWebDriver on port $port"

node "$here/busy.mjs" "http://127.0.0.1:$port" "$app" "$work/photos" || fail "the busy window"
ok "responsive while busy, cancelled, taken back"
session_ended "$app"
