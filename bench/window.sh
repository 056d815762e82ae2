#!/usr/bin/env bash
# The window: time from start to the first painted page and the memory of the whole process
# tree, for the program and for a plain WebKitGTK window (python3-gi) loading the same page,
# alternating in the same run on a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/tolvik"
invoke="$root/build/tolvik-invoke"
runs=${WINDOW_RUNS:-3}
PY=/usr/bin/python3
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" HOME="$work/home"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/app"
cp "$exe" "$work/app/tolvik"
touch "$work/app/tolvik.portable"

# What the page asks for before it shows, answered by the core for the plain window.
"$PY" - "$invoke" > "$work/replies.json" <<'PY'
import json, subprocess, sys
def ask(cmd):
    out = subprocess.run([sys.argv[1], cmd], capture_output=True, text=True, check=True).stdout
    assert out.startswith("ok "), out
    return json.loads(out[3:])
version = subprocess.run([sys.argv[1], "--version"], capture_output=True, text=True, check=True)
json.dump({"get_config": ask("get_config"), "list_recipes": ask("list_recipes"),
           "plugin:app|version": version.stdout.split()[-1]}, sys.stdout)
PY

echo "run  who      first_paint_ms  tree_rss_MiB  tree_pss_MiB"
for i in $(seq "$runs"); do
  for who in tolvik webkit; do
    if [ $who = tolvik ]; then
      line=$("$PY" "$root/bench/window.py" tolvik "$work/app/tolvik")
    else
      line=$("$PY" "$root/bench/window.py" peer "$root/ui/dist" "$work/replies.json")
    fi
    printf '%-4s %-8s %s\n' "$i" $who "$line"
    echo "$who $line" >>"$work/runs"
  done
done
# The load of a shared machine moves both from run to run: each run's program is set beside the
# plain window started right after it.
"$PY" - "$work/runs" <<'PY'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])]
ours = [float(r[1]) for r in runs if r[0] == "tolvik"]
plain = [float(r[1]) for r in runs if r[0] == "webkit"]
ratios = [a / b for a, b in zip(ours, plain)]
print(f"median first paint: tolvik {statistics.median(ours):.0f} ms, plain WebKitGTK "
      f"{statistics.median(plain):.0f} ms; median ratio {statistics.median(ratios):.2f} "
      f"(runs {min(ratios):.2f}-{max(ratios):.2f})")
PY
