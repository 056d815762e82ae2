#!/usr/bin/env bash
# The command lines of tolvik and tolvik-invoke: --help and --version answer on standard output
# with status 0; a wrong argument gets the usage on standard error and status 2. None of them
# starts anything: no window (there is no display here), no data folder.
# Usage: command_line.sh TOLVIK TOLVIK_INVOKE VERSION
set -uo pipefail
exe=$(realpath "$1")
invoke=$(realpath "$2")
version=$3
source "$(dirname "$0")/lib.sh"

export HOME="$work/home"
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS WEBVIEW2_USER_DATA_FOLDER
app=$(portable_copy app)
cp "$invoke" "$app/tolvik-invoke"

# program | arguments | status | the stream that answers | its first line
cases=(
  "tolvik|--help|0|out|Usage: tolvik [--automation]"
  "tolvik|-h|0|out|Usage: tolvik [--automation]"
  "tolvik|--version|0|out|Tolvik $version"
  "tolvik|--automation --version|0|out|Tolvik $version"
  "tolvik|--bogus|2|err|tolvik: unrecognised argument '--bogus'"
  "tolvik|--automation photo.jpg|2|err|tolvik: unrecognised argument 'photo.jpg'"
  "tolvik|--version --bogus|0|out|Tolvik $version"
  "tolvik-invoke|--help|0|out|usage: tolvik-invoke [COMMAND [ARGS_JSON]]"
  "tolvik-invoke|--version|0|out|tolvik-invoke (Tolvik) $version"
  "tolvik-invoke|--bogus|2|err|usage: tolvik-invoke [COMMAND [ARGS_JSON]]"
  "tolvik-invoke|--help extra|2|err|usage: tolvik-invoke [COMMAND [ARGS_JSON]]"
  "tolvik-invoke|get_config {} extra|2|err|usage: tolvik-invoke [COMMAND [ARGS_JSON]]"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program args want stream first <<<"$c"
  # shellcheck disable=SC2086 # the arguments split on blanks
  timeout 20 "$app/$program" $args >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = "$want" ] || fail "$program $args: status $status, not $want ($(cat "$work/err"))"
  other=$([ "$stream" = out ] && echo err || echo out)
  [ "$(head -1 "$work/$stream")" = "$first" ] || fail "$program $args: \"$(head -1 "$work/$stream")\", not \"$first\""
  [ ! -s "$work/$other" ] || fail "$program $args also wrote to std$other: $(cat "$work/$other")"
  if [[ $first == [Uu]sage:* ]]; then
    grep -q -- "--help" "$work/$stream" && grep -q -- "--version" "$work/$stream" ||
      fail "$program $args: the usage names not both --help and --version"
  fi
  [ ! -e "$app/data" ] && [ -z "$(ls -A "$HOME")" ] || fail "$program $args started something: $(ls -A "$app" "$HOME")"
  ok "$program $args: status $status, \"$first\""
done
