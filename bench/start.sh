#!/usr/bin/env bash
# The program's start: tolvik-invoke answering one trivial request (is_portable_mode), START_RUNS
# times (default 30), median and fastest; beside it in the same run, alternating, the same for
# START_BEFORE (another build's tolvik-invoke, when given) and a C program that starts and exits
# (/bin/true, the floor). Then what the dynamic loader did (LD_DEBUG=statistics, objects
# mapped) and the first image command, which is where libvips now loads. Every reply is checked.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.bash"
: "${TOLVIK_INVOKE:?run through bench/run.sh}"
bench_work
runs="${START_RUNS:-30}"
echo "is_portable_mode" > "$work/ask.txt"

names=(ours)
programs=("$TOLVIK_INVOKE")
if [ -n "${START_BEFORE:-}" ]; then names+=(before); programs+=("$START_BEFORE"); fi
names+=(true)
programs+=(/bin/true)

# Timed from Python (fork, exec, wait), alternating the programs run by run so that they share
# the machine's load alike; a shell loop would add a `date` process on each side of every run.
python3 - "$work" "$runs" "${names[@]}" -- "${programs[@]}" <<'PY'
import subprocess, sys, time
work, runs, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
cut = rest.index("--")
names, programs = rest[:cut], rest[cut + 1:]
times = {n: [] for n in names}
for _ in range(runs):
    for name, prog in zip(names, programs):
        with open(f"{work}/ask.txt", "rb") as ask:
            t0 = time.perf_counter()
            out = subprocess.run([prog], stdin=ask, stdout=subprocess.PIPE).stdout
            t1 = time.perf_counter()
        if name != "true" and out != b"ok false\n":
            sys.exit(f"benchmark stopped: is_portable_mode answered {out[:200]!r}")
        times[name].append(t1 - t0)
for name in names:
    with open(f"{work}/{name}.us", "w") as f:
        f.write("".join(f"{round(t * 1e6)}\n" for t in times[name]))
PY

# median_min FILE: "median / fastest" of the microsecond figures in FILE, in milliseconds.
median_min() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f / %.1f ms", v[int((NR + 1) / 2)] / 1000, v[1] / 1000 }'
}

for k in "${!programs[@]}"; do
  name=${names[$k]}
  line="start, $name (${programs[$k]}): median / fastest of $runs: $(median_min "$work/$name.us")"
  if [ "$name" != true ]; then
    objects=$(LD_TRACE_LOADED_OBJECTS=1 "${programs[$k]}" | wc -l)
    stats=$(LD_DEBUG=statistics "${programs[$k]}" < "$work/ask.txt" 2>&1 > /dev/null |
      awk '{ n = split($0, p, ":"); v = p[n] + 0 }
           /total startup time/ { c = v } /number of relocations:/ { r = v } /relative relocations/ { rr = v }
               END { printf "%d symbol and %d relative relocations, %.1f M cycles in the loader", r, rr, c / 1e6 }')
    line+="; $objects objects mapped, $stats"
  fi
  echo "$line"
done

# The first image command in single-request mode: the start, loading the codec module with
# libvips, and resizing one 8x8 PNG to 4 wide, written back over itself.
python3 - "$work/a.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"".join(bytes([x * 30, y * 30, 128]) for x in range(8)) for y in range(8))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
ops='[{"type":"resize","width":4,"keep_aspect":true}]'
request images "$ops" 1 "$work/a.png" > "$work/image.txt"
first=$(best_ms "$work/image.txt" "images $ops 1" "$TOLVIK_INVOKE")
echo "first image command (start, codec module, one small PNG resized): fastest of $RUNS: ${first} ms"
