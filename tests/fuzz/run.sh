#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time.
#
#   tests/fuzz/run.sh [seconds per target] [target...]
#
# Seconds default to 30; targets default to all (settings title shortcut
# listing format paths). New inputs go to a scratch corpus in the build directory
# (KELBO_FUZZ_BUILD, default build-fuzz), so the seeds in tests/fuzz/corpus
# stay as committed; a crashing input is written to <build>/artifacts/.
# Exits non-zero when any target finds a crash, a leak or a hang.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=${*:-settings title shortcut listing format paths}
build=${KELBO_FUZZ_BUILD:-$root/build-fuzz}
jobs=${KELBO_FUZZ_BUILD_JOBS:-2}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

mkdir -p "$build/artifacts"
status=0
for t in $targets; do
    work="$build/work/$t"
    mkdir -p "$work"
    start=$(date +%s)
    if "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$work" "$here/corpus/$t" >"$build/$t.log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        grep -E "ERROR|SUMMARY|fuzz_$t:|Test unit written" "$build/$t.log" | head -20 || true
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")
    cov=$(grep -E "^#[0-9]+.*(DONE|cov:)" "$build/$t.log" | tail -1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    echo "fuzz_$t: $result, ${runs:-?} runs in $(( $(date +%s) - start )) s, coverage ${cov:-?} edges, corpus $(ls "$work" | wc -l) + $(ls "$here/corpus/$t" | wc -l) seeds"
done
exit $status
