#!/usr/bin/env bash
# The menu's cost on the console's CPU: builds the measurement program
# (bench/console/build.sh) and counts what one scripted visit executes
# (bench/console/count.py) in each pixel format: seconds, with the counting
# plug-in of qemu-mipsel.
#
#   bash bench/console/run.sh [OUTDIR [CONSOLE_DIR]]     (default: build-console-bench, build/console)
#   bash bench/console/run.sh --smoke [OUTDIR [CONSOLE_DIR]]   builds and runs it, uncounted
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
    smoke=1
    shift
fi
out=${1:-$root/build-console-bench}
console=${2:-$root/build/console}
program=$(bash "$root/bench/console/build.sh" "$out" "$console" | tail -n 1)
if [ $smoke = 1 ]; then
    for format in 3 0 1 2; do qemu-mipsel "$program" $format; done
    echo "console bench: the visit ran through in each pixel format"
    exit 0
fi
python3 "$root/bench/console/count.py" "$out" --segments | tee "$out/console-cpu.md"
for format in 0 1 2; do
    echo
    echo "pixel format $format (16 bits):"
    python3 "$root/bench/console/count.py" "$out" --format $format
done | tee -a "$out/console-cpu.md"
