#!/usr/bin/env bash
# Checksums of a 1 GiB file in the page cache: execute_file_ops (through tolvik-invoke) beside
# `openssl dgst` (SHA-256, SHA-1) and `md5sum` (MD5), best of 3 runs each, same file, same run.
# Then the MD5 kernel beside libcrypto's (Google Benchmark), when it can be built.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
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
# ours ALG DIGEST: the best of 3 checksum requests in nanoseconds, each reply checked for DIGEST.
ours() {
  local best=0 t0 t1 d
  request checksum "$file" "$1" > "$dir/request.txt"
  for _ in 1 2 3; do
    t0=$(now)
    "$TOLVIK_INVOKE" < "$dir/request.txt" > "$dir/reply.txt"
    t1=$(now)
    check_reply checksum "$file" "$1" "$2" < "$dir/reply.txt"
    d=$((t1 - t0))
    if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}

report() {  # name ours_ns peer_name peer_ns
  awk -v name="$1" -v o="$2" -v pn="$3" -v p="$4" -v mib="$SIZE_MIB" 'BEGIN {
    printf "%-7s ours %7.0f MiB/s   %-14s %7.0f MiB/s   ratio %.2f\n",
      name, mib / (o / 1e9), pn, mib / (p / 1e9), p / o }'
}

# Every timed reply must carry the peer's digest.
want() { $1 "$file" | cut -d' ' -f1; }
report sha256 "$(ours sha256 "$(want "openssl dgst -sha256 -r")")" "openssl dgst" "$(best_of_3 openssl dgst -sha256 "$file")"
report sha1 "$(ours sha1 "$(want "openssl dgst -sha1 -r")")" "openssl dgst" "$(best_of_3 openssl dgst -sha1 "$file")"
report md5 "$(ours md5 "$(want md5sum)")" "md5sum" "$(best_of_3 md5sum "$file")"

if [ -n "${TOLVIK_BUILD:-}" ] && cmake --build "$TOLVIK_BUILD" --target bench_md5 >/dev/null 2>&1; then
  "$TOLVIK_BUILD/bench_md5" --benchmark_min_time=0.5 2>/dev/null | grep BM_
fi
