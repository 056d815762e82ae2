#!/usr/bin/env bash
# Classify-move by type of 10,000 files: execute_file_ops (through tolvik-invoke, including its
# start and the request's JSON) beside the bare work: `mkdir -p` of the category folders and
# `mv -n -t` (no-replace renames) per category. Fresh fixture for every run; best of 5.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
COUNT="${CLASSIFY_COUNT:-10000}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/tolvik-classify.XXXXXX")"
trap 'rm -rf "$dir"' EXIT
exts=(jpg txt mp3 zip bin)
per=$((COUNT / ${#exts[@]}))

fixture() {
  rm -rf "$dir/src" "$dir/dest"
  mkdir -p "$dir/src"
  (cd "$dir/src" && for e in "${exts[@]}"; do
    seq -f "${e}_%05g.$e" 0 $((per - 1)) | xargs touch
  done)
}

# The request: every fixture file as a [path, name] pair; the same file list with no operation
# measures the start of tolvik-invoke and the reading of the request.
request="$dir/request.txt"
noop="$dir/noop.txt"
fixture
request classify "$dir/src" "$dir/dest" >"$request"
request noop "$dir/src" >"$noop"

now() { date +%s%N; }
ours_run() { "$TOLVIK_INVOKE" <"$request" >"$dir/reply.txt"; }
peer_run() {
  mkdir -p "$dir"/dest/{images,documents,audio,archives,others}
  mv -n -t "$dir/dest/images" "$dir"/src/*.jpg
  mv -n -t "$dir/dest/documents" "$dir"/src/*.txt
  mv -n -t "$dir/dest/audio" "$dir"/src/*.mp3
  mv -n -t "$dir/dest/archives" "$dir"/src/*.zip
  mv -n -t "$dir/dest/others" "$dir"/src/*.bin
}

best_ours=0
best_peer=0
best_noop=0
for _ in 1 2 3 4 5; do
  t0=$(now); "$TOLVIK_INVOKE" <"$noop" >"$dir/reply.txt"; t1=$(now)
  check_reply noop "$dir/src" <"$dir/reply.txt"
  d=$((t1 - t0)); if [ $best_noop -eq 0 ] || [ $d -lt $best_noop ]; then best_noop=$d; fi
  fixture
  sync
  t0=$(now); ours_run; t1=$(now)
  # Checked after the clock stops: the checker's own start and reading are not ours to count.
  check_reply classify "$dir/src" "$dir/dest" "$COUNT" <"$dir/reply.txt"
  moved=$(find "$dir/dest" -type f | wc -l)
  [ "$moved" -eq "$COUNT" ] || { echo "moved $moved of $COUNT" >&2; exit 1; }
  d=$((t1 - t0)); if [ $best_ours -eq 0 ] || [ $d -lt $best_ours ]; then best_ours=$d; fi
  fixture
  sync
  t0=$(now); peer_run; t1=$(now)
  d=$((t1 - t0)); if [ $best_peer -eq 0 ] || [ $d -lt $best_peer ]; then best_peer=$d; fi
done
awk -v o="$best_ours" -v p="$best_peer" -v z="$best_noop" -v n="$COUNT" 'BEGIN {
  printf "classify %d files: ours %.1f ms (start and request reading %.1f ms)   mkdir+mv -n %.1f ms\n",
    n, o / 1e6, z / 1e6, p / 1e6
  printf "cost ratio %.2f end to end, %.2f for the moves alone (at most 1.50)\n", o / p, (o - z) / p }'
