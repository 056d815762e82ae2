# Shared by the shell tests: a private X server, a portable copy of the program, polling waits.
# Every wait polls and has a time limit; nothing sleeps for a fixed long time.

PY=/usr/bin/python3  # Debian's, which has the GObject bindings
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()

cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/*/err.txt; do [ -s "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
  exit 1
}

step_start=$(date +%s%N)
ok() {
  local now
  now=$(date +%s%N)
  printf 'ok   %-60s %5d ms\n' "$1" $(((now - step_start) / 1000000))
  step_start=$now
}

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds, false after SECONDS.
wait_for() {
  local limit=$1
  shift
  local end=$(($(date +%s%N) + limit * 1000000000))
  until "$@"; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Starts Xvfb on a free display and exports DISPLAY.
start_x() {
  Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  pids+=($!)
  wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/display")"
}

# open_window [NAME=VALUE...]: how a test on the real window starts: HOME in the work folder
# and these variables exported, no web-view folder or session bus taken from outside (bus.sh
# starts a private one), and a private X server.
open_window() {
  export HOME="$work/home" "$@"
  unset WEBVIEW2_USER_DATA_FOLDER DBUS_SESSION_BUS_ADDRESS
  start_x
}

# portable_copy NAME: a folder with the program and the portable marker; prints its path.
portable_copy() {
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$exe" "$dir/tolvik"
  touch "$dir/tolvik.portable"
  echo "$dir"
}

day_log() { echo "$1/data/logs/tolvik.log.$(date -u +%F)"; }
log_has() { grep -qF "$2" "$(day_log "$1")" 2>/dev/null; }

# start_driver: WebKitWebDriver on a free local port (exported as $port), once it answers.
start_driver() {
  port=$("$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  WebKitWebDriver --port="$port" >"$work/driver.txt" 2>&1 &
  pids+=($!)
  driver_ready() { "$PY" -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/status', timeout=1)" 2>/dev/null; }
  wait_for 15 driver_ready || fail "WebKitWebDriver did not answer on port $port"
}

# session_ended APP: deleting the WebDriver session closes the view, which ends the program.
session_ended() {
  local app=$1
  gone() { ! pgrep -f "^$app/tolvik" >/dev/null; }
  wait_for 20 gone || fail "the program outlived its session"
  ok "the session ended the program"
}
