#!/usr/bin/env bash
# Folder watcher throughput: N files created in a watched folder, timed from the first file to
# the last report received; tolvik-invoke's start_watcher beside inotifywait (inotify-tools).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
command -v inotifywait >/dev/null || { apt-get install -y -qq inotify-tools >/dev/null || { apt-get update -qq && apt-get install -y -qq inotify-tools >/dev/null; }; }
N="${WATCH_FILES:-5000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
wait_lines() {  # file, pattern, count
  until [ "$(grep -c "$2" "$1" 2>/dev/null || true)" -ge "$3" ]; do sleep 0.005; done
}
make_files() { (cd "$1" && seq -f 'f%g' "$N" | xargs touch); }

# ours
mkdir "$work/ours"
mkfifo "$work/in"
HOME="$work" XDG_DATA_HOME='' "$TOLVIK_INVOKE" < "$work/in" > "$work/ours.out" &
exec 3> "$work/in"
request watcher "$work/ours" >&3
wait_lines "$work/ours.out" '^\(ok\|err\) ' 1
check_reply watcher "$work/ours" < "$work/ours.out"
t0="$(now)"
make_files "$work/ours"
wait_lines "$work/ours.out" '^event' "$N"
t1="$(now)"
# Each event names a file of the batch, each file once.
[ "$(grep '^event scheduler-file-created ' "$work/ours.out" | grep -o '"path":"[^"]*"' | sort -u | wc -l)" -eq "$N" ] || { echo "watcher reported other files" >&2; exit 1; }
exec 3>&-
wait

# peer
mkdir "$work/peer"
inotifywait -m -e create -e moved_to --format '%w%f' "$work/peer" > "$work/peer.out" 2> "$work/peer.err" &
peer=$!
wait_lines "$work/peer.err" 'Watches established' 1
t2="$(now)"
make_files "$work/peer"
wait_lines "$work/peer.out" '' "$N"
t3="$(now)"
kill "$peer"
wait "$peer" 2>/dev/null || true

awk -v n="$N" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN {
  ours = b - a; peer = d - c;
  printf "%d files: tolvik %.3f s, inotifywait %.3f s, ratio %.2f\n", n, ours, peer, ours / peer
}'
