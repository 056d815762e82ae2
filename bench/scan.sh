#!/usr/bin/env bash
# scan_folder of 100,000 files in 1,000 folders beside `find DIR -type f` in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/tree"
for d in $(seq 0 999); do
  mkdir -p "$work/tree/g$((d / 100))/d$d"
  (cd "$work/tree/g$((d / 100))/d$d" && touch $(seq -f 'file_%03g.dat' 0 99))
done
echo "scan_folder {\"folder\":\"$work/tree\"}" > "$work/request.txt"
count=$("$TOLVIK_INVOKE" < "$work/request.txt" | tr ',' '\n' | grep -c file_)
[ "$count" -eq 100000 ] || { echo "scan_folder found $count files"; exit 1; }
ours=$(best_ms sh -c "\"$TOLVIK_INVOKE\" < \"$work/request.txt\"")
start=$(startup_ms)
peer=$(best_ms find "$work/tree" -type f)
net=$((ours - start))
echo "scan_folder, 100,000 files in 1,000 folders: ${ours} ms with ${start} ms of program start, ${net} ms net; find -type f: ${peer} ms (ratio net $(ratio "$net" "$peer"), with start $(ratio "$ours" "$peer"); budget 1.50)"
