#!/usr/bin/env bash
# preview_rename (regex Replace, Number, ExtCase) beside rename_ref.py, the same work in plain
# Python, at 100,000 names; its cost per name from 1,000 to 1,000,000 names with the peak memory
# of the largest; execute_rename of 10,000 files beside the same 20,000 no-replace renames, bare.
# Every timed reply is checked (item count, names, no errors); each figure is the median of
# $BENCH_RUNS runs. PREVIEW_MAX=100000 skips 1,000,000.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
[ -x /usr/bin/time ] || apt-get install -y -qq time > /dev/null
bench_work
max="${PREVIEW_MAX:-1000000}"

start=$(startup_ms median)
echo "program start (is_portable_mode), median of $RUNS: ${start} ms"

request preview 100000 > "$work/p100000.txt"
ours=$(median_ms "$work/p100000.txt" "preview 100000" "$TOLVIK_INVOKE")
python=$(median_ms "$work/p100000.txt" "preview 100000" python3 "$here/rename_ref.py")
echo "preview_rename, 100,000 names: ours ${ours} ms, rename_ref.py ${python} ms (ratio $(ratio "$ours" "$python"), goal <= 0.30; ours under 250 ms when quiet)"

for n in 1000 10000 100000 1000000; do
  [ "$n" -le "$max" ] || continue
  [ -f "$work/p$n.txt" ] || request preview "$n" > "$work/p$n.txt"
  ms=$(median_ms "$work/p$n.txt" "preview $n" "$TOLVIK_INVOKE")
  per=$(awk -v t="$ms" -v s="$start" -v n="$n" 'BEGIN { printf "%.2f", (t - s) * 1000 / n }')
  line="preview_rename, $n names: ${ms} ms, $per us per name net of start"
  if [ "$n" -eq 1000000 ]; then
    peak=$(peak_mib "$TOLVIK_INVOKE" < "$work/p$n.txt")
    req=$(stat -c %s "$work/p$n.txt")
    "$TOLVIK_INVOKE" < "$work/p$n.txt" > "$work/reply.txt"
    check_reply preview "$n" < "$work/reply.txt"
    rep=$(stat -c %s "$work/reply.txt")
    line+=", peak $peak MiB for a $((req / 1048576)) MiB request and a $((rep / 1048576)) MiB reply (ratio $(ratio "$((peak * 1048576))" "$((req + rep))"), goal < 2.5)"
  fi
  echo "$line"
  [ "$n" -eq 100000 ] || rm -f "$work/p$n.txt"
done

# 10,000 files in one folder, renamed by execute_rename and back by a second batch; each run is
# followed by one run of bench_noreplace (the same 20,000 renames, bare), so that both figures
# are medians over the same stretch of time, in the same folder.
cmake --build "$TOLVIK_BUILD" --target bench_noreplace > /dev/null
mkdir -p "$work/files"
(cd "$work/files" && seq -f 'f%05g.txt' 0 9999 | xargs touch)
request execute "$work/files" f g 10000 > "$work/forth.txt"
request execute "$work/files" g f 10000 > "$work/back.txt"
: > "$work/execute.us"
: > "$work/bare.ms"
for ((run = 0; run < RUNS; run++)); do
  python3 "$here/timed.py" "$work/forth.txt" "$work/reply.txt" "$TOLVIK_INVOKE" >> "$work/execute.us"
  check_reply execute "$work/files" f g 10000 < "$work/reply.txt"
  "$TOLVIK_INVOKE" < "$work/back.txt" > "$work/reply.txt"
  check_reply execute "$work/files" g f 10000 < "$work/reply.txt"
  "$TOLVIK_BUILD/bench_noreplace" --benchmark_format=csv "$work/files" 2> /dev/null |
    awk -F, '/BatchRenames/ { printf "%d\n", $3 }' >> "$work/bare.ms"
done
execute_ms=$(stat_of median "$work/execute.us" 1000)
bare_ms=$(stat_of median "$work/bare.ms" 1)
[ "$bare_ms" -gt 0 ] || { echo "benchmark stopped: bench_noreplace gave no figure" >&2; exit 1; }
net=$((execute_ms - start))
echo "execute_rename, 10,000 files: ${execute_ms} ms with ${start} ms of program start, ${net} ms net; the same 20,000 no-replace renames, bare: ${bare_ms} ms (ratio net $(ratio "$net" "$bare_ms"), goal <= 1.20; with start $(ratio "$execute_ms" "$bare_ms"), goal <= 1.50)"
