# Shared helpers of the benchmark scripts (sourced, not run).
# Requests are built and replies checked by requests.py (Python's json), never by shell escapes.

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUNS="${BENCH_RUNS:-5}"

# request NAME ARGS... > FILE: one request line of a workload (see requests.py).
request() { python3 "$BENCH_DIR/requests.py" make "$@"; }

# check_reply NAME ARGS... < OUTPUT: fails the script loudly unless OUTPUT is the workload's reply.
check_reply() {
  python3 "$BENCH_DIR/requests.py" check "$@" || { echo "benchmark stopped: the reply of '$*' is not a result" >&2; exit 1; }
}

# best_ms INPUT CHECK CMD...: the fastest of $RUNS runs of `CMD < INPUT`, in milliseconds.
# Every run's output is checked with `check_reply CHECK` (CHECK: workload name and arguments in
# one word list), so a fast error never counts as a result. CHECK "-" skips the check (for peer
# tools whose output is not a reply).
best_ms() {
  local input=$1 check=$2 best="" start end ms out
  shift 2
  out=$(mktemp)
  for ((run = 0; run < RUNS; run++)); do
    start=$(date +%s%N)
    "$@" < "$input" > "$out"
    end=$(date +%s%N)
    # shellcheck disable=SC2086
    [ "$check" = - ] || check_reply $check < "$out"
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  rm -f "$out"
  echo "$best"
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# startup_ms: the fastest of $RUNS starts of tolvik-invoke answering one trivial request — the
# cost of loading the program and its libraries, which every request through it pays once.
startup_ms() {
  local f="${TMPDIR:-/tmp}/tolvik-bench-startup.txt" out="${TMPDIR:-/tmp}/tolvik-bench-startup.out"
  echo "is_portable_mode" > "$f"
  local best="" start end ms
  for ((run = 0; run < RUNS; run++)); do
    start=$(date +%s%N)
    "$TOLVIK_INVOKE" < "$f" > "$out"
    end=$(date +%s%N)
    [ "$(cat "$out")" = "ok false" ] || { echo "is_portable_mode answered $(head -c 200 "$out")" >&2; exit 1; }
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# peak_mib CMD... < INPUT: peak resident memory of CMD in MiB (GNU time).
peak_mib() {
  /usr/bin/time -f '%M' -o "${TMPDIR:-/tmp}/tolvik-bench-time.txt" "$@" > /dev/null
  awk '{ printf "%.0f", $1 / 1024 }' "${TMPDIR:-/tmp}/tolvik-bench-time.txt"
}
