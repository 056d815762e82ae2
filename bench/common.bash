# Shared helpers of the benchmark scripts (sourced, not run).
# Requests are built and replies checked by requests.py (Python's json), never by shell escapes.

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUNS="${BENCH_RUNS:-5}"

# bench_work: a temporary folder $work, removed when the script ends, holding the program's home
# ($HOME), so that a benchmark never touches the user's settings or undo history.
bench_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home"
  mkdir -p "$HOME"
}

# request NAME ARGS... > FILE: one request line of a workload (see requests.py).
request() { python3 "$BENCH_DIR/requests.py" make "$@"; }

# check_reply NAME ARGS... < OUTPUT: fails the script loudly unless OUTPUT is the workload's reply.
check_reply() {
  python3 "$BENCH_DIR/requests.py" check "$@" || { echo "benchmark stopped: the reply of '$*' is not a result" >&2; exit 1; }
}

# runs_ms STAT INPUT CHECK CMD...: STAT (best or median) of $RUNS runs of `CMD < INPUT`, in
# milliseconds, each timed by timed.py. Every run's output is checked with `check_reply CHECK`
# (CHECK: workload name and arguments in one word list), so a fast error never counts as a
# result. CHECK "-" skips the check (for peer tools whose output is not a reply).
runs_ms() {
  local stat=$1 input=$2 check=$3 out times us
  shift 3
  out=$(mktemp)
  times=$(mktemp)
  for ((run = 0; run < RUNS; run++)); do
    us=$(python3 "$BENCH_DIR/timed.py" "$input" "$out" "$@") || true
    # shellcheck disable=SC2086
    [ "$check" = - ] || check_reply $check < "$out"
    echo "$us" >> "$times"
  done
  stat_of "$stat" "$times" 1000
  rm -f "$out" "$times"
}

# stat_of STAT FILE DIVISOR: STAT (best or median) of the numbers in FILE, one per line, divided
# by DIVISOR, as a whole number.
stat_of() {
  sort -n "$2" | awk -v stat="$1" -v d="$3" '{ v[NR] = $1 }
    END { printf "%d", (stat == "best" ? v[1] : v[int((NR + 1) / 2)]) / d }'
}

# best_ms / median_ms INPUT CHECK CMD...: the fastest / the median of the runs (see runs_ms).
best_ms() { runs_ms best "$@"; }
median_ms() { runs_ms median "$@"; }

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# startup_ms [STAT]: STAT (best, the default, or median) of $RUNS starts of tolvik-invoke
# answering one trivial request: the cost of loading the program and its libraries, which every
# request through it pays once.
startup_ms() {
  local f="${TMPDIR:-/tmp}/tolvik-bench-startup.txt"
  echo "is_portable_mode" > "$f"
  runs_ms "${1:-best}" "$f" startup "$TOLVIK_INVOKE"
}

# peak_mib CMD... < INPUT: peak resident memory of CMD in MiB (GNU time).
peak_mib() {
  /usr/bin/time -f '%M' -o "${TMPDIR:-/tmp}/tolvik-bench-time.txt" "$@" > /dev/null
  awk '{ printf "%.0f", $1 / 1024 }' "${TMPDIR:-/tmp}/tolvik-bench-time.txt"
}
