#!/usr/bin/env bash
# scan_folder of 100,000 files in 1,000 folders beside `find DIR -type f` in the same run; every
# timed reply is checked for its 100,000 paths; each figure is the median of $BENCH_RUNS runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/tree"
for d in $(seq 0 999); do
  mkdir -p "$work/tree/g$((d / 100))/d$d"
  (cd "$work/tree/g$((d / 100))/d$d" && touch $(seq -f 'file_%03g.dat' 0 99))
done
request scan "$work/tree" > "$work/request.txt"
ours=$(median_ms "$work/request.txt" "scan $work/tree 100000" "$TOLVIK_INVOKE")
start=$(startup_ms median)
peer=$(median_ms /dev/null - find "$work/tree" -type f)
[ "$(find "$work/tree" -type f | wc -l)" -eq 100000 ]
net=$((ours - start))
echo "scan_folder, 100,000 files in 1,000 folders: ${ours} ms with ${start} ms of program start, ${net} ms net; find -type f: ${peer} ms (ratio net $(ratio "$net" "$peer"), with start $(ratio "$ours" "$peer"); goal with start <= 1.20)"
