#!/usr/bin/env bash
# Peak memory of an image batch of large images: six 11,000 × 11,000 8-bit RGBA PNG (flat, about
# 470 KB each on disk, each under the per-image budget of 512 MiB decoded), written back through
# execute_image_ops on every worker. Prints wall time and peak resident memory (/usr/bin/time -v)
# beside the batch's pixel budget; the reply is checked (every image written).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
INVOKE="${TOLVIK_INVOKE:?run through bench/run.sh}"
N="${LARGE_IMAGE_FILES:-6}"
SIDE="${LARGE_IMAGE_SIDE:-11000}"
OPS="${LARGE_IMAGE_OPS:-[]}"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/home"
vips black "$work/b.v" "$SIDE" "$SIDE" --bands 3
vips linear "$work/b.v" "$work/c.v" 1 90 --uchar
vips bandjoin_const "$work/c.v" "$work/src/big1.png" 255
for i in $(seq 2 "$N"); do cp "$work/src/big1.png" "$work/src/big$i.png"; done
rm -f "$work"/*.v
echo "$N PNG ${SIDE}x${SIDE} RGBA, $(du -k "$work/src/big1.png" | cut -f1) KB each"

files=()
for i in $(seq 1 "$N"); do files+=("$work/src/big$i.png"); done
request images "$OPS" "$N" "${files[@]}" >"$work/request.txt"
HOME="$work/home" /usr/bin/time -v "$INVOKE" <"$work/request.txt" >"$work/out.txt" 2>"$work/time.txt"
check_reply images "$OPS" "$N" <"$work/out.txt"
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$work/time.txt")
rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
mem=$(awk '/MemTotal/ {printf "%.0f", $2 * 1024}' /proc/meminfo)
budget=$(( mem / 4 < 2147483648 ? mem / 4 : 2147483648 ))
echo "workers $(( $(nproc) > 2 ? $(nproc) - 2 : 1 )), batch pixel budget $(( budget / 1048576 )) MiB"
echo "tolvik, ops $OPS: ${wall} s, peak ${rss} MiB resident"
