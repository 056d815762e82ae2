#!/usr/bin/env bash
# scan_folder of 100,000 files in 1,000 folders beside `find DIR -type f` in the same run, the
# two taking turns run by run so that both medians cover the same stretch of time; every timed
# reply is checked for its 100,000 paths; each figure is the median of $BENCH_RUNS runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
bench_work
mkdir -p "$work/tree"
for d in $(seq 0 999); do
  mkdir -p "$work/tree/g$((d / 100))/d$d"
  (cd "$work/tree/g$((d / 100))/d$d" && touch $(seq -f 'file_%03g.dat' 0 99))
done
request scan "$work/tree" > "$work/request.txt"
start=$(startup_ms median)
: > "$work/ours.us"
: > "$work/peer.us"
for ((run = 0; run < RUNS; run++)); do
  python3 "$here/timed.py" "$work/request.txt" "$work/reply.txt" "$TOLVIK_INVOKE" >> "$work/ours.us"
  check_reply scan "$work/tree" 100000 < "$work/reply.txt"
  python3 "$here/timed.py" /dev/null "$work/found.txt" find "$work/tree" -type f >> "$work/peer.us"
  [ "$(wc -l < "$work/found.txt")" -eq 100000 ]
done
ours=$(stat_of median "$work/ours.us" 1000)
peer=$(stat_of median "$work/peer.us" 1000)
net=$((ours - start))
echo "scan_folder, 100,000 files in 1,000 folders: ${ours} ms with ${start} ms of program start, ${net} ms net; find -type f: ${peer} ms (ratio net $(ratio "$net" "$peer"), with start $(ratio "$ours" "$peer"); goal with start <= 1.20)"
