#!/usr/bin/env bash
# Load: a rename batch of 100,000 files, an image batch of 1,000 small images and a recipe file
# of 10,000 recipes, each through tolvik-invoke beside a plain peer doing the same file work
# (a Perl rename loop, vipsthumbnail, Python's json module), with wall time and peak memory
# from /usr/bin/time -v. Requests are built with Python's json; every reply is checked.
set -euo pipefail
INVOKE="${TOLVIK_INVOKE:?run through bench/run.sh}"
RENAMES="${LOAD_RENAMES:-100000}"
IMAGES="${LOAD_IMAGES:-1000}"
RECIPES="${LOAD_RECIPES:-10000}"

need=()
command -v vips > /dev/null || need+=(libvips-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq "${need[@]}" > /dev/null
fi

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"

# timed NAME COMMAND...: runs the command under /usr/bin/time -v (its output in $work/out.txt)
# and prints "NAME: S s, M MiB peak".
timed() {
  local name=$1; shift
  /usr/bin/time -v "$@" > "$work/out.txt" 2> "$work/time.txt" || { echo "$name failed"; tail -5 "$work/time.txt"; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; printf "%.2f", s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
  echo "$name: $wall s, $rss MiB peak"
}

# replies_ok N: the session's output holds N "ok" lines and no "err" line.
replies_ok() {
  local ok err
  ok=$(grep -c '^ok ' "$work/out.txt" || true); err=$(grep -c '^err ' "$work/out.txt" || true)
  [ "$ok" -eq "$1" ] && [ "$err" -eq 0 ] || { echo "expected $1 ok replies, got $ok ok and $err err: $(grep -m1 '^err ' "$work/out.txt" | head -c 300)"; exit 1; }
}

echo "-- rename batch, $RENAMES files"
mkdir -p "$work/ren"
(cd "$work/ren" && seq -f 'f%06g.txt' 0 $((RENAMES - 1)) | xargs touch)
python3 -c 'import json, sys
d, n = sys.argv[1], int(sys.argv[2])
files = [[f"{d}/f{i:06d}.txt", f"f{i:06d}.txt"] for i in range(n)]
rules = [{"type": "insert", "text": "r_", "position": 0}]
print("execute_rename " + json.dumps({"files": files, "rules": rules}))' "$work/ren" "$RENAMES" > "$work/rename.txt"
timed "tolvik execute_rename" sh -c "\"$INVOKE\" < \"$work/rename.txt\""
replies_ok 1
[ "$(find "$work/ren" -name 'r_f*' | wc -l)" -eq "$RENAMES" ] || { echo "not every file was renamed"; exit 1; }
# The peer renames them back: one rename() each, no check for an existing target.
timed "perl rename loop" perl -e 'opendir(D, $ARGV[0]) or die; for (readdir D) { next unless /^r_(.*)/; rename("$ARGV[0]/$_", "$ARGV[0]/$1") or die "$_: $!" }' "$work/ren"
[ "$(find "$work/ren" -name 'f*' | wc -l)" -eq "$RENAMES" ] || { echo "perl did not rename every file"; exit 1; }

echo "-- image batch, $IMAGES PNG 64x64 RGBA -> 32 wide JPEG"
mkdir -p "$work/img"
vips black "$work/b.v" 64 64 --bands 3
vips gaussnoise "$work/n.v" 64 64 --sigma 40 --mean 128
vips bandjoin "$work/n.v $work/n.v $work/n.v" "$work/c.v"
vips cast "$work/c.v" "$work/c8.v" uchar
vips bandjoin_const "$work/c8.v" "$work/img/p0.png" 255
for i in $(seq 1 $((IMAGES - 1))); do cp "$work/img/p0.png" "$work/img/p$i.png"; done
cp -r "$work/img" "$work/img-peer"
python3 -c 'import json, sys
files = sorted(sys.argv[1:])
ops = [{"type": "resize", "width": 32, "keep_aspect": True}, {"type": "convert", "format": "jpeg"}]
print("execute_image_ops " + json.dumps({"files": files, "ops": ops}))' "$work"/img/*.png > "$work/image.txt"
timed "tolvik execute_image_ops" sh -c "\"$INVOKE\" < \"$work/image.txt\""
replies_ok 1
grep -q '"error":"' "$work/out.txt" && { echo "an image failed: $(grep -o '"error":"[^"]*"' "$work/out.txt" | head -1)"; exit 1; }
[ "$(find "$work/img" -name '*.jpeg' | wc -l)" -eq "$IMAGES" ] || { echo "not every image was written"; exit 1; }
P=$(nproc); K=$(( P > 2 ? P - 2 : 1 ))
timed "vipsthumbnail, $K processes" sh -c "cd \"$work/img-peer\" && ls *.png | xargs -P $K -n 50 vipsthumbnail --size 32x -o %s.jpg"
[ "$(find "$work/img-peer" -name '*.jpg' | wc -l)" -eq "$IMAGES" ] || { echo "vipsthumbnail did not write every image"; exit 1; }

echo "-- recipe file, $RECIPES recipes"
mkdir -p "$XDG_DATA_HOME/com.ruvo.tolvik"
python3 - "$XDG_DATA_HOME/com.ruvo.tolvik/recipes.json" "$RECIPES" << 'PY'
import json, sys
rules = [{"type": "replace", "find": "IMG_", "replace": "照片_", "use_regex": False, "ignore_case": True},
         {"type": "number", "start": 1, "step": 1, "digits": 4, "prefix": "_", "suffix": ""}]
ops = [{"type": "resize", "width": 1920, "keep_aspect": True}, {"type": "convert", "format": "jpeg"}]
recipes = [{"id": "%08x-0000-4000-8000-000000000000" % i, "name": "配方 %d" % i, "rules": rules,
            "image_ops": ops, "file_ops": [{"type": "checksum", "algorithm": "sha256"}],
            "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z"}
           for i in range(int(sys.argv[2]))]
json.dump(recipes, open(sys.argv[1], "w"), ensure_ascii=False, indent=2)
PY
echo "recipes.json: $(du -h "$XDG_DATA_HOME/com.ruvo.tolvik/recipes.json" | cut -f1)"
python3 -c 'import json
new = {"id": "ffffffff-0000-4000-8000-000000000000", "name": "新配方", "rules": [], "image_ops": [],
       "file_ops": [], "created_at": "2026-01-02T00:00:00Z", "updated_at": "2026-01-02T00:00:00Z"}
print("list_recipes")
print("save_recipe " + json.dumps({"recipe": new}, ensure_ascii=False))
print("delete_recipe " + json.dumps({"id": "00000000-0000-4000-8000-000000000000"}))' > "$work/recipes.txt"
timed "tolvik load, list, save, delete" sh -c "\"$INVOKE\" < \"$work/recipes.txt\""
replies_ok 3
python3 -c 'import json,sys; n=len(json.load(open(sys.argv[1]))); sys.exit(0 if n==int(sys.argv[2]) else "recipes.json holds %d" % n)' \
  "$XDG_DATA_HOME/com.ruvo.tolvik/recipes.json" "$RECIPES"
# The peer reads the same file and writes it back twice, as the two saves do.
timed "python3 json load + 2 dumps" python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))
for _ in range(2): json.dump(r, open(sys.argv[1]+".peer","w"), ensure_ascii=False, indent=2)' "$XDG_DATA_HOME/com.ruvo.tolvik/recipes.json"
