#!/usr/bin/env bash
# The menu's cost on the console's CPU: builds the measurement program
# (bench/console/build.sh) and counts what one scripted visit executes
# (bench/console/count.py). About 5 to 15 minutes under single-step tracing.
#
#   bash bench/console/run.sh [OUTDIR]     (default: build-console-bench)
#   bash bench/console/run.sh --smoke [OUTDIR]   builds and runs it once, untraced
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
    smoke=1
    shift
fi
out=${1:-$root/build-console-bench}
program=$(bash "$root/bench/console/build.sh" "$out" | tail -n 1)
if [ $smoke = 1 ]; then
    qemu-mipsel "$program"
    echo "console bench: the visit ran through"
    exit 0
fi
python3 "$root/bench/console/count.py" "$out" --segments | tee "$out/console-cpu.md"
