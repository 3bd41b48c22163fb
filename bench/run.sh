#!/usr/bin/env bash
# The benchmarks in one command.
#
#   bash bench/run.sh smoke [BUILD_DIR]   builds and runs each benchmark briefly (~1 min)
#   bash bench/run.sh full  [BUILD_DIR]   the figures of docs/performance.md (~10 min);
#                                         results in BUILD_DIR/bench-results, plot in docs/
#
# BUILD_DIR defaults to build-bench at the top of the tree (RelWithDebInfo).
# The copy comparison writes up to 1 GiB below $TMPDIR (default /tmp).
set -euo pipefail

mode=${1:-smoke}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${2:-$root/build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kelbo_benchmarks -j"$jobs"
# The console's objects, which the console benchmark measures (when Debian's
# mipsel cross compiler is present).
cmake --build "$build" --target kelbo_console -j"$jobs"
b=$build/bench

case "$mode" in
smoke)
    "$b/bench_copy" --benchmark_min_time=0.01
    "$b/bench_frame" --benchmark_min_time=0.01
    "$b/bench_menu" --benchmark_min_time=0.01 --benchmark_filter='MenuOpen/1/0|MenuOpen/0/0|ListAndOrder|SortComparisons/0'
    "$b/bench_idle" --wall 1
    "$b/bench_idle" --polls 5
    "$b/bench_frame_calls" 5
    python3 "$root/bench/compare_copy.py" --build "$build" --sizes 1 --rounds 1
    bash "$root/bench/console/run.sh" --smoke "$build/console-bench" "$build/console"
    ;;
full)
    out=$build/bench-results
    mkdir -p "$out"
    {
        echo "# $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(uname -n)"
        lscpu | grep -E 'Model name|^CPU\(s\)'
        echo "load: $(cat /proc/loadavg)"
        uname -sr
    } | tee "$out/machine.txt"

    echo "== copy: whole-process comparison with dd and cp"
    python3 "$root/bench/compare_copy.py" --build "$build" --sizes 1,64,512 --rounds 9 | tee "$out/compare_copy.md"

    echo "== copy: in process, sizes, chunk sizes, buffer search"
    "$b/bench_copy" --kelbo_full --benchmark_out="$out/copy.json" --benchmark_out_format=json | tee "$out/copy.txt"
    python3 "$root/bench/plot_chunks.py" "$out/copy.json" "$out/chunks.dat" | tee "$out/chunks.md"
    if ! command -v gnuplot >/dev/null && [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnuplot-nox >/dev/null || true
    fi
    if command -v gnuplot >/dev/null; then
        gnuplot -e "data='$out/chunks.dat'; out='$root/docs/perf-chunks.png'" "$root/bench/chunks.gp"
        echo "plot: docs/perf-chunks.png"
    else
        echo "gnuplot missing (apt-get install gnuplot-nox): no plot"
    fi

    echo "== one copy with the memory card's speed model (console time)"
    tmp=$(mktemp -d)
    mkdir -p "$tmp/A" "$tmp/B"
    head -c $((4 * 1024 * 1024)) /dev/urandom >"$tmp/A/s.bin"
    "$b/kelbo-copy-once" "$tmp" A/s.bin B/t.bin --speed | tee "$out/copy_speed.txt"
    rm -rf "$tmp"

    echo "== idle: 30 s on the wall clock"
    "$b/bench_idle" --wall 30 | tee "$out/idle_wall.txt"
    echo "== idle: instructions per poll (callgrind, 50 polls)"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/idle.callgrind" \
        "$b/bench_idle" --polls 50 2>/dev/null | tee "$out/idle_polls.txt"
    polls=$(grep -o 'polls=[0-9]*' "$out/idle_polls.txt" | cut -d= -f2)
    python3 "$root/bench/callgrind_split.py" "$out/idle.callgrind" "$polls" poll | tee "$out/idle_split.md"

    echo "== browser frame: host time and draw calls"
    "$b/bench_frame" --benchmark_out="$out/frame.json" --benchmark_out_format=json | tee "$out/frame.txt"
    echo "== browser frame: instructions per frame (callgrind, 60 frames)"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/frame.callgrind" \
        "$b/bench_frame_calls" 60 2>/dev/null | tee "$out/frame_calls.txt"
    frames=$(grep -o 'frames=[0-9]*' "$out/frame_calls.txt" | cut -d= -f2)
    python3 "$root/bench/callgrind_split.py" "$out/frame.callgrind" "$frames" frame | tee "$out/frame_split.md"

    echo "== menu opening, listing and ordering"
    "$b/bench_menu" --benchmark_out="$out/menu.json" --benchmark_out_format=json | tee "$out/menu.txt"

    echo "== the menu on the console's CPU: instructions and pixel stores per frame (qemu-mipsel)"
    bash "$root/bench/console/run.sh" "$build/console-bench" "$build/console" | tee "$out/console_cpu.md"
    echo "== the simulator's window, idle (Xvfb)"
    if cmake --build "$build" --target kelbo-sim -j"$jobs" >/dev/null && command -v Xvfb >/dev/null; then
        bash "$root/bench/window_idle.sh" "$build" 20 | tee "$out/window_idle.txt"
    else
        echo "no window: kelbo-sim without SDL2, or Xvfb missing"
    fi
    echo "results: $out"
    ;;
*)
    echo "usage: bash bench/run.sh smoke|full [BUILD_DIR]" >&2
    exit 2
    ;;
esac
