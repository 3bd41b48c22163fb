#!/usr/bin/env bash
# Freestanding build of the module for the console's CPU: every source of the
# module (core, settings, ui, browser, copy) and the console side of platform/,
# compiled with Debian's mipsel cross compiler for MIPS II in the console's
# calling convention, into one relocatable object. Also keeps GCC's call-graph
# and stack-usage files beside it for the stack check.
#
#   bash tools/console-target/build.sh [OUTDIR]     (default: build-console)
#
# Prints the path of the object on its last line.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/build-console}
cross=${KELBO_CROSS:-mipsel-linux-gnu-}

for tool in g++ gcc ld; do
    command -v "${cross}$tool" >/dev/null || {
        echo "console-target: ${cross}$tool not found (Debian package g++-mipsel-linux-gnu)" >&2
        exit 2
    }
done

# The CPU and calling convention: MIPS II, 32-bit registers and longs, the
# embedded ABI (arguments 5 to 8 in t0 to t3), absolute addressing and no
# small-data section (the loader has no gp-relative relocations). Soft float:
# the module does no floating point, and any that creeps in shows up as a
# helper call the checks refuse, instead of FPU code in kernel context.
TARGET_FLAGS=(-march=mips2 -mabi=eabi -mgp32 -mlong32 -mno-abicalls -fno-pic -G0 -msoft-float)
# Kernel mode without a C or C++ run-time.
RUNTIME_FLAGS=(-ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
               -fno-unwind-tables -fno-stack-protector -fno-common)
CXX_FLAGS=(-std=c++20 -O2 -Wall -Wextra -Werror -DKELBO_CONSOLE -I"$root")

mkdir -p "$out/obj"
rm -f "$out"/obj/*.o "$out"/obj/*.ci "$out"/obj/*.su

sources=()
for dir in core settings ui browser copy platform/console; do
    for f in "$root/$dir"/*.cpp "$root/$dir"/*.S; do
        [ -e "$f" ] && sources+=("$f")
    done
done

objects=()
pids=()
jobs=${KELBO_JOBS:-2}
compile() {
    local src=$1 obj=$2
    case "$src" in
    *.S) "${cross}gcc" "${TARGET_FLAGS[@]}" -c "$src" -o "$obj" ;;
    *) "${cross}g++" "${TARGET_FLAGS[@]}" "${RUNTIME_FLAGS[@]}" "${CXX_FLAGS[@]}" \
           -fcallgraph-info=su -fstack-usage -c "$src" -o "$obj" ;;
    esac
}
status=0
for src in "${sources[@]}"; do
    rel=${src#$root/}
    obj="$out/obj/$(echo "${rel%.*}" | tr / _).o"
    objects+=("$obj")
    compile "$src" "$obj" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [ $status -ne 0 ]; then
    echo "console-target: the freestanding compile failed (see above)" >&2
    exit 1
fi

# The record layouts, asserted where the console's widths hold.
"${cross}g++" "${TARGET_FLAGS[@]}" "${RUNTIME_FLAGS[@]}" "${CXX_FLAGS[@]}" -fsyntax-only \
    "$root/tools/console-target/layout_probe.cpp" || {
    echo "console-target: a record layout differs in the 32-bit build (see above)" >&2
    exit 1
}
nlayout=$(cat "$root"/platform/*.h "$root"/browser/browser.h "$root/tools/console-target/layout_probe.cpp" |
          grep -c 'static_assert\|^KELBO_LAYOUT(')
echo "console-target: record layouts hold in the 32-bit build ($nlayout assertions)"

# One relocatable object, as the packaging step takes it.
"${cross}ld" -r -o "$out/kelbo_console.o" "${objects[@]}"
echo "console-target: ${#objects[@]} translation units -> $out/kelbo_console.o"
echo "$out/kelbo_console.o"
