#!/usr/bin/env bash
# preview_rename of 100,000 names (regex Replace, Number, ExtCase) against its 500 ms budget,
# and execute_rename of 10,000 files against the bare cost of 20,000 no-replace renames.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

rules='[{"type":"replace","find":"IMG_(\\d+)","replace":"photo","use_regex":true,"ignore_case":true},{"type":"number","start":1,"step":1,"digits":6,"prefix":"_","suffix":""},{"type":"ext_case","mode":"lower"}]'

awk -v rules="$rules" 'BEGIN {
  printf "preview_rename {\"files\":["
  for (i = 0; i < 100000; i++) printf "%s[\"/data/photos/2024/IMG_%d.JPG\",\"IMG_%d.JPG\"]", (i ? "," : ""), i, i
  printf "],\"rules\":%s}\n", rules
}' > "$work/preview.txt"
preview_ms=$(best_ms sh -c "\"$TOLVIK_INVOKE\" < \"$work/preview.txt\"")
echo "preview_rename, 100,000 names: ${preview_ms} ms (budget 500 ms, ratio $(ratio "$preview_ms" 500))"

# 10,000 files in one folder, renamed by execute_rename and back by a second batch.
mkdir -p "$work/files"
(cd "$work/files" && seq -f 'f%05g.txt' 0 9999 | xargs touch)
make_request() {  # FROM_PREFIX TO_PREFIX
  awk -v dir="$work/files" -v from="$1" -v to="$2" 'BEGIN {
    printf "execute_rename {\"files\":["
    for (i = 0; i < 10000; i++) printf "%s[\"%s/%s%05d.txt\",\"%s%05d.txt\"]", (i ? "," : ""), dir, from, i, from, i
    printf "],\"rules\":[{\"type\":\"replace\",\"find\":\"%s\",\"replace\":\"%s\",\"use_regex\":false,\"ignore_case\":false}]}\n", from, to
  }'
}
make_request f g > "$work/forth.txt"
make_request g f > "$work/back.txt"
best=""
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  "$TOLVIK_INVOKE" < "$work/forth.txt" > "$work/reply.txt"
  end=$(date +%s%N)
  grep -q '^ok ' "$work/reply.txt" || { echo "execute_rename failed: $(head -c 300 "$work/reply.txt")"; exit 1; }
  "$TOLVIK_INVOKE" < "$work/back.txt" > /dev/null
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
execute_ms=$best

cmake --build "$TOLVIK_BUILD" --target bench_noreplace > /dev/null
bare_ms=$("$TOLVIK_BUILD/bench_noreplace" --benchmark_format=csv 2> /dev/null |
  awk -F, '/NoReplaceRenames/ { printf "%d", $3 }')
start=$(startup_ms)
net=$((execute_ms - start))
echo "execute_rename, 10,000 files: ${execute_ms} ms with ${start} ms of program start, ${net} ms net; bare 20,000 no-replace renames: ${bare_ms} ms (ratio net $(ratio "$net" "$bare_ms"), with start $(ratio "$execute_ms" "$bare_ms"); budget 1.50)"
