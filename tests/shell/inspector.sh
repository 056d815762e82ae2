#!/usr/bin/env bash
# WebKit's remote inspector lets anyone on the machine run script in the page: a program that
# was not started for WebDriver drops WebKit's inspector variables before its web view exists.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window TOLVIK_LOG=info

free_port() { "$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { "$PY" -c "import socket; socket.create_connection(('127.0.0.1', $1), timeout=1)" 2>/dev/null; }
http_port=$(free_port)
server_port=$(free_port)

app=$(portable_copy app)
WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$http_port" WEBKIT_INSPECTOR_SERVER="127.0.0.1:$server_port" \
  "$app/tolvik" >"$app/out.txt" 2>"$app/err.txt" &
pid=$!
pids+=($pid)
wait_for 90 log_has "$app" "Tolvik started" || fail "no \"Tolvik started\" in the day's log"
web_process() { web=$(pgrep -P "$pid" -f WebKitWebProcess | head -1) && [ -n "$web" ]; }
wait_for 60 web_process || fail "no web process"
# The page painted: WebKit is fully up, and an inspector server would be listening by now.
painted() { [ "$("$PY" "$here/x11.py" colours 250 140 1100 720)" -gt 20 ]; }
wait_for 60 painted || fail "the page never painted"
listening "$http_port" && fail "an inspector answers on port $http_port"
listening "$server_port" && fail "an inspector answers on port $server_port"
for p in $(pgrep -P "$pid"); do
  tr '\0' '\n' <"/proc/$p/environ" | grep -q '^WEBKIT_INSPECTOR' &&
    fail "process $p ($(cat /proc/$p/comm)) still has an inspector variable"
done
ok "no inspector server, and no inspector variable in WebKit's processes"
kill -TERM "$pid"
wait "$pid"
