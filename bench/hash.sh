#!/usr/bin/env bash
# Checksums of a 1 GiB file in the page cache: execute_file_ops (through tolvik-invoke) beside
# `openssl dgst` (SHA-256, SHA-1) and `md5sum` (MD5), best of 3 runs each, same file, same run.
# Then the MD5 kernel beside libcrypto's (Google Benchmark), when it can be built.
set -euo pipefail
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
SIZE_MIB="${HASH_SIZE_MIB:-1024}"
base=/dev/shm
[ -w "$base" ] || base="${TMPDIR:-/tmp}"
dir="$(mktemp -d "$base/tolvik-hash.XXXXXX")"
trap 'rm -rf "$dir"' EXIT
file="$dir/data.bin"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

now() { date +%s%N; }
best_of_3() {  # prints the best wall time in nanoseconds of the command
  local best=0 t0 t1 d
  for _ in 1 2 3; do
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    d=$((t1 - t0))
    if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}
ours() {
  "$TOLVIK_INVOKE" execute_file_ops \
    "{\"files\":[[\"$file\",\"data.bin\"]],\"ops\":[{\"type\":\"checksum\",\"algorithm\":\"$1\"}]}"
}

report() {  # name ours_ns peer_name peer_ns
  awk -v name="$1" -v o="$2" -v pn="$3" -v p="$4" -v mib="$SIZE_MIB" 'BEGIN {
    printf "%-7s ours %7.0f MiB/s   %-14s %7.0f MiB/s   ratio %.2f\n",
      name, mib / (o / 1e9), pn, mib / (p / 1e9), p / o }'
}

# Digests must agree before their speed means anything.
for pair in "sha256:openssl dgst -sha256 -r" "sha1:openssl dgst -sha1 -r" "md5:md5sum"; do
  alg="${pair%%:*}"
  peer="${pair#*:}"
  want="$($peer "$file" | cut -d' ' -f1)"
  ours "$alg" | grep -q "\"checksum\":\"$want\"" || { echo "$alg digest differs" >&2; exit 1; }
done

report sha256 "$(best_of_3 ours sha256)" "openssl dgst" "$(best_of_3 openssl dgst -sha256 "$file")"
report sha1 "$(best_of_3 ours sha1)" "openssl dgst" "$(best_of_3 openssl dgst -sha1 "$file")"
report md5 "$(best_of_3 ours md5)" "md5sum" "$(best_of_3 md5sum "$file")"

if [ -n "${TOLVIK_BUILD:-}" ] && cmake --build "$TOLVIK_BUILD" --target bench_md5 >/dev/null 2>&1; then
  "$TOLVIK_BUILD/bench_md5" --benchmark_min_time=0.5 2>/dev/null | grep BM_
fi
