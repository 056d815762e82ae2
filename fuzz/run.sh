#!/usr/bin/env bash
# Runs the libFuzzer targets built in build-asan/ (make fuzz / make test).
#
#   fuzz/run.sh short    every target from its seeds in fuzz/corpus/<target>/, sharing
#                        FUZZ_SHORT_SECONDS (default 60) s of CPU time between them
#   fuzz/run.sh long     every target for FUZZ_SECONDS (default 300) s, growing the corpus kept
#                        in build-asan/fuzz-corpus/<target>/ from run to run
#   fuzz/run.sh pending  replays fuzz/pending/<target>/ and tells which inputs still fail
#
# Any crash, leak, timeout, out-of-memory or sanitizer report fails the run. The input that
# caused it is written to fuzz/pending/<target>/: commit it there, and once the fault is mended
# move it to fuzz/corpus/<target>/, where every short pass replays it first.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-asan
mode=${1:-short}
targets=(json_records json_roads dispatcher rules parse_color date_format image_decode)
# Two at a time: CI has two cores, and each target runs on one.
parallel=${FUZZ_PARALLEL:-2}

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Any LLVM's symbolizer reads clang 19's line tables well enough for a report.
for s in llvm-symbolizer-19 llvm-symbolizer /usr/lib/llvm-*/bin/llvm-symbolizer; do
  if command -v "$s" > /dev/null 2>&1; then
    export ASAN_SYMBOLIZER_PATH; ASAN_SYMBOLIZER_PATH=$(command -v "$s")
    break
  fi
done

# One target: run_one NAME SECONDS CORPUS_DIR
run_one() {
  local t=$1 seconds=$2 work=$3
  local log=$build/fuzz-logs/$t.log
  mkdir -p "$work" "$root/fuzz/pending/$t" "$build/fuzz-logs"
  if "$build/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
      -print_final_stats=1 -artifact_prefix="$root/fuzz/pending/$t/" \
      "$work" "$root/fuzz/corpus/$t" > "$log" 2>&1; then
    echo "fuzz $t: ok, $(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$') inputs in ${seconds} s"
  else
    echo "fuzz $t: FAILED (input kept in fuzz/pending/$t/)"
    grep -E 'ERROR|SUMMARY|==[0-9]+==|#[0-9]+ 0x|: runtime error|Test unit written' "$log" | head -40
    return 1
  fi
}
export -f run_one
export root build

case $mode in
  short | long)
    # A short pass replays the seeds and every kept crash, then mutates for the time left;
    # CI's two cores run two targets at a time, so its wall time is half the shared budget.
    seconds=$(( ${FUZZ_SHORT_SECONDS:-60} / ${#targets[@]} ))
    [ "$seconds" -lt 1 ] && seconds=1
    [ "$mode" = long ] && seconds=${FUZZ_SECONDS:-300}
    for t in "${targets[@]}"; do
      [ -x "$build/fuzz_$t" ] || { echo "fuzz: $build/fuzz_$t is not built (make fuzz builds it)"; exit 1; }
    done
    if [ "$mode" = short ]; then
      # New inputs of a short pass are thrown away; the repository's seeds stay as they are.
      scratch=$build/fuzz-short
      rm -rf "$scratch"
    else
      scratch=$build/fuzz-corpus
    fi
    printf '%s\n' "${targets[@]}" |
      xargs -P "$parallel" -I{} bash -c 'run_one "$1" "$2" "$3/$1"' _ {} "$seconds" "$scratch"
    status=$?
    [ "$status" -eq 0 ] && echo "fuzz: ${#targets[@]} passed, 0 failed" || echo "fuzz: some target failed"
    exit "$status"
    ;;
  pending)
    # Inputs that show faults not yet mended: each still failing one is listed.
    failing=0
    for t in "${targets[@]}"; do
      for f in "$root"/fuzz/pending/"$t"/*; do
        [ -f "$f" ] || continue
        if "$build/fuzz_$t" -timeout=25 -rss_limit_mb=3072 "$f" > /dev/null 2>&1; then
          echo "pending $t/$(basename "$f"): passes now (move it to fuzz/corpus/$t/)"
        else
          echo "pending $t/$(basename "$f"): still fails"
          failing=$((failing + 1))
        fi
      done
    done
    echo "pending: $failing inputs still fail"
    ;;
  *)
    echo "usage: fuzz/run.sh short|long|pending" >&2
    exit 2
    ;;
esac
