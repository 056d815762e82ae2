#!/usr/bin/env bash
# Image batch: our execute_image_ops through tolvik-invoke beside vipsthumbnail, ImageMagick and
# GraphicsMagick, with the same thread budget (processors − 2), in one run.
# Workloads: 48 JPEG 4000×3000 → 1920 wide + convert to jpeg q85 (outputs beside the sources);
# 48 PNG RGBA 2000×1500 → 960 wide (written back). Prints wall time, peak memory and ratios.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
INVOKE="${TOLVIK_INVOKE:?run through bench/run.sh}"
N="${IMAGE_BENCH_FILES:-48}"

need=()
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
[ -x /usr/bin/mogrify ] || need+=(imagemagick)
command -v gm >/dev/null || need+=(graphicsmagick)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

P=$(nproc); K=$(( P > 2 ? P - 2 : 1 ))
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpg" "$work/png"
echo "generating $N JPEG 4000x3000 and $N PNG 2000x1500 RGBA (fixed seeds)..."
for i in $(seq 1 "$N"); do
  # Smooth structure with some grain, so the files compress like photos.
  vips gaussnoise "$work/n.v" 500 375 --sigma 60 --mean 128 --seed "$i"
  vips bandjoin "$work/n.v $work/n.v $work/n.v" "$work/c.v"
  vips resize "$work/c.v" "$work/jpg/p$i.jpg[Q=90]" 8
  vips resize "$work/c.v" "$work/r.v" 4
  # 8-bit RGBA: the noise is float, and a float image would be saved as 16-bit PNG.
  vips cast "$work/r.v" "$work/r8.v" uchar
  vips bandjoin_const "$work/r8.v" "$work/png/p$i.png" 200
done
rm -f "$work"/*.v

# measure NAME DIR COMMAND...: fresh copy of DIR in $work/run, time the command inside it. Our
# request (NAME tolvik) reads $work/request.txt and its reply is checked: every image written.
measure() {
  local name=$1 src=$2; shift 2
  rm -rf "$work/run"; cp -r "$src" "$work/run"; mkdir -p "$work/run/out"
  local input=/dev/null
  [ "$name" != tolvik ] || input="$work/request.txt"
  (cd "$work/run" && /usr/bin/time -v "$@" <"$input" >"$work/out.txt" 2>"$work/time.txt") || { echo "$name failed" >&2; cat "$work/time.txt" >&2; return 1; }
  [ "$name" != tolvik ] || check_reply images "$ops" "$N" <"$work/out.txt"
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
  echo "$name $wall $rss"
}

# our_request OPS DIR EXT: the execute_image_ops request for the files of DIR as copied to $work/run.
our_request() {
  local files=()
  for f in "$2"/*."$3"; do files+=("$work/run/$(basename "$f")"); done
  request images "$1" "$N" "${files[@]}" >"$work/request.txt"
}

report() { # TITLE, then lines "name wall rss" with ours first
  local title=$1; shift
  echo
  echo "$title (threads: $K of $P processors)"
  printf '  %-34s %9s %9s %12s\n' tool "wall s" "peak MiB" "ours/peer"
  local ours_wall
  ours_wall=$(echo "$1" | awk '{print $2}')
  for line in "$@"; do
    set -- $line
    printf '  %-34s %9.2f %9s %12s\n' "$1" "$2" "$3" "$(awk -v a="$ours_wall" -v b="$2" 'BEGIN{printf "%.2f", a/b}')"
  done
}

jpg_ops='[{"type":"resize","width":1920,"height":null,"keep_aspect":true},{"type":"convert","format":"jpeg","quality":85}]'
png_ops='[{"type":"resize","width":960,"height":null,"keep_aspect":true}]'
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

ops=$jpg_ops; our_request "$ops" "$work/jpg" jpg
report "JPEG 4000x3000 -> 1920 wide, jpeg q85" \
  "$(measure tolvik "$work/jpg" "$INVOKE" | sed 's/^tolvik/tolvik_execute_image_ops/')" \
  "$(measure vipsthumbnail_x$K "$work/jpg" sh -c "ls *.jpg | xargs -P $K -n 1 vipsthumbnail -s 1920x -o 'out/%s.jpeg[Q=85,strip]'")" \
  "$(measure mogrify_x$K "$work/jpg" sh -c "ls *.jpg | xargs -P $K -n 1 /usr/bin/mogrify -path out -resize 1920x -quality 85 -strip -format jpeg")" \
  "$(measure gm_mogrify_x$K "$work/jpg" sh -c "ls *.jpg | xargs -P $K -n 1 gm mogrify -output-directory out -resize 1920x -quality 85 -strip")" \
  "$(env -u MAGICK_THREAD_LIMIT -u OMP_NUM_THREADS bash -c "$(declare -f measure); work=$work; measure mogrify_plain $work/jpg /usr/bin/mogrify -path out -resize 1920x -quality 85 -strip -format jpeg '*.jpg'")"

ops=$png_ops; our_request "$ops" "$work/png" png
report "PNG RGBA 2000x1500 -> 960 wide, written back" \
  "$(measure tolvik "$work/png" "$INVOKE" | sed 's/^tolvik/tolvik_execute_image_ops/')" \
  "$(measure vipsthumbnail_x$K "$work/png" sh -c "ls *.png | xargs -P $K -n 1 vipsthumbnail -s 960x -o 'out/%s.png[strip]'")" \
  "$(measure mogrify_x$K "$work/png" sh -c "ls *.png | xargs -P $K -n 1 /usr/bin/mogrify -path out -resize 960x -strip")" \
  "$(measure gm_mogrify_x$K "$work/png" sh -c "ls *.png | xargs -P $K -n 1 gm mogrify -output-directory out -resize 960x -strip")"

echo
echo "memory goal for ours: workers x 2 x decoded + 150 MiB = $K x 2 x 34.3 + 150 = $(awk -v k=$K 'BEGIN{printf "%.0f", k*2*34.3+150}') MiB (JPEG set)"
