#!/usr/bin/env bash
# Builds the measurement program: the module and the drawing library
# (lib/trevamenu/menu.cpp) compiled with the console build's flags, linked with a stand-in kernel
# (kernel.cpp) and its own start code into a static mipsel program that
# qemu-mipsel runs.
#
#   bash bench/console/build.sh OUTDIR      prints the program's path last
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:?output directory}
cross=${KELBO_CROSS:-mipsel-linux-gnu-}
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

# The console's flags, as the console build takes them
# (tools/console-target/console-flags.cmake).
cat >"$out/flags.cmake" <<CMAKE
include("$root/tools/console-target/console-flags.cmake")
string(REPLACE ";" " " cxx "\${KELBO_CONSOLE_CXX_FLAGS}")
string(REPLACE ";" " " asm "\${KELBO_CONSOLE_ASM_FLAGS}")
message("\${cxx}|\${asm}")
CMAKE
flags=$(cmake -P "$out/flags.cmake" 2>&1)
read -r -a CXX_FLAGS <<<"${flags%%|*}"
read -r -a ASM_FLAGS <<<"${flags##*|}"
# The module's folders, as every build lists them.
read -r -a MODULE_DIRS <<<"$(sed -n 's/^set(KELBO_MODULE_DIRS \(.*\))$/\1/p' "$root/tools/cmake/sources.cmake")"
[ ${#MODULE_DIRS[@]} -gt 0 ] || { echo "bench/console: no module folders in tools/cmake/sources.cmake" >&2; exit 1; }
cxx() { "${cross}g++" "${CXX_FLAGS[@]}" -I"$root" "$@"; }

# The module's sources, as the console build compiles them: its folders and
# the console's platform.
objects=()
for f in $(for d in "${MODULE_DIRS[@]}" platform/console; do echo "$root/$d"/*.cpp "$root/$d"/*.S; done); do
    [ -e "$f" ] || continue
    rel=${f#$root/}
    o="$out/obj/module_$(echo "${rel%.*}" | tr / _).o"
    case "$f" in
    *.S) "${cross}gcc" "${ASM_FLAGS[@]}" -c "$f" -o "$o" ;;
    *) cxx -c "$f" -o "$o" ;;
    esac
    objects+=("$o")
done
mkdir -p "$out/module"
"${cross}ld" -r -o "$out/module/kelbo_console.o" "${objects[@]}"
# The library as the package gets it, but drawing into plain memory and
# listing its pixel stores.
cxx -DKELBO_PLAIN_FRAME_BUFFER -DKELBO_COUNT_PIXEL_STORES -c "$root/lib/trevamenu/menu.cpp" -o "$out/obj/library.o"
# The stand-in kernel and the driver. The kernel's own C library must not
# turn its loops into calls of itself.
cxx -fno-builtin -fno-tree-loop-distribute-patterns -c "$root/bench/console/kernel.cpp" -o "$out/obj/kernel.o"
cxx -c "$root/bench/console/main.cpp" -o "$out/obj/main.o"
"${cross}gcc" "${ASM_FLAGS[@]}" -c "$root/bench/console/start.S" -o "$out/obj/start.o"

# Kernel services the visit never reaches answer 0. Anything else left
# undefined is a mistake of this program.
"${cross}ld" -r -o "$out/obj/all.o" "$out/obj/start.o" "$out/obj/main.o" "$out/obj/kernel.o" \
    "$out/obj/library.o" "$out/module/kelbo_console.o"
"${cross}nm" -u "$out/module/kelbo_console.o" | awk '{print $2}' | sort -u >"$out/obj/module_imports.txt"
"${cross}nm" -u "$out/obj/all.o" | awk '{print $2}' | sort -u >"$out/obj/unresolved.txt"
# A kernel service has a C name: a C++ name left undefined is the module's
# own code missing from this program (it would answer 0 and be measured so).
stray=$( (comm -23 "$out/obj/unresolved.txt" "$out/obj/module_imports.txt"; grep '^_Z' "$out/obj/unresolved.txt" || true) | sort -u)
if [ -n "$stray" ]; then
    echo "bench/console: undefined and not a kernel service of the module: $stray" >&2
    exit 1
fi
{
    echo "	.set noreorder"
    echo "	.text"
    for sym in $(cat "$out/obj/unresolved.txt"); do
        printf '\t.globl %s\n\t.type %s, @function\n%s:\n\tjr $ra\n\tmove $v0, $zero\n' "$sym" "$sym" "$sym"
    done
} >"$out/obj/unused_kernel.S"
"${cross}gcc" "${ASM_FLAGS[@]}" -c "$out/obj/unused_kernel.S" -o "$out/obj/unused_kernel.o"

# -N: one writable segment, so that binding can rewrite the import stubs.
"${cross}ld" -static -N -e _start -o "$out/kelbo-console-bench" "$out/obj/all.o" "$out/obj/unused_kernel.o"
# Symbols of each part, for count.py.
"${cross}nm" --defined-only "$out/module/kelbo_console.o" | awk 'NF == 3 {print $3}' | sort -u >"$out/module.syms"
"${cross}nm" --defined-only "$out/obj/library.o" | awk 'NF == 3 {print $3}' | sort -u >"$out/library.syms"
"${cross}nm" --defined-only "$out/obj/main.o" "$out/obj/start.o" | awk 'NF == 3 {print $3}' | sort -u >"$out/driver.syms"
# The host side: the trace counter.
"${CXX:-g++}" -std=c++17 -O2 -o "$out/trace_count" "$root/bench/console/trace_count.cpp"
echo "$out/kelbo-console-bench"
