# Shared helpers of the benchmark scripts (sourced, not run).

# best_ms CMD...: the fastest of 5 runs of CMD, in milliseconds.
best_ms() {
  local best="" start end ms
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# startup_ms: the fastest of 5 starts of tolvik-invoke answering one trivial request — the cost
# of loading the program and its libraries, which every request through it pays once.
startup_ms() {
  echo "is_portable_mode" > "${TMPDIR:-/tmp}/tolvik-bench-startup.txt"
  best_ms sh -c "\"$TOLVIK_INVOKE\" < \"${TMPDIR:-/tmp}/tolvik-bench-startup.txt\""
}
