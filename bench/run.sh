#!/usr/bin/env bash
# Runs every benchmark script in this folder (each prints our figure beside the peer's and the
# ratio). Usage: bench/run.sh [NAME...]  (names without .sh; default: all)
set -euo pipefail
cd "$(dirname "$0")"
export TOLVIK_INVOKE="${TOLVIK_INVOKE:-$(cd .. && pwd)/build/tolvik-invoke}"
export TOLVIK_BUILD="${TOLVIK_BUILD:-$(cd .. && pwd)/build}"
scripts=()
if [ $# -gt 0 ]; then
  for n in "$@"; do scripts+=("$n.sh"); done
else
  for s in *.sh; do [ "$s" = run.sh ] || scripts+=("$s"); done
fi
for s in "${scripts[@]}"; do
  echo "== ${s%.sh}"
  bash "$s"
done
