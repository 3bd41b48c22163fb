#!/usr/bin/env bash
# Builds the measurement program: the module's and the drawing library's
# objects exactly as the console build links them into kelbo.prx and
# trevamenu.prx (<build>/console/kelbo_console.o and trevamenu_lib.o), the
# library's in a copy that differs in the one base of the uncached window
# (measured.py), linked with a stand-in kernel (kernel.cpp), a driver
# (main.cpp) and start code of their own into a static mipsel program that
# qemu-mipsel runs; and the emulator plug-in that counts (count_plugin.c).
#
#   bash bench/console/build.sh OUTDIR [CONSOLE_DIR]   prints the program's path last
#
# CONSOLE_DIR is the console build (default build/console of the tree); the
# host build makes it when Debian's mipsel cross compiler is present.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:?output directory}
console=${2:-$root/build/console}
cross=${KELBO_CROSS:-mipsel-linux-gnu-}
for o in kelbo_console.o trevamenu_lib.o; do
    [ -f "$console/$o" ] || { echo "bench/console: no $console/$o (build the console objects first)" >&2; exit 1; }
done
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

# The console's flags, as the console build takes them
# (tools/console-target/console-flags.cmake), for the driver and the kernel.
cat >"$out/flags.cmake" <<CMAKE
include("$root/tools/console-target/console-flags.cmake")
string(REPLACE ";" " " cxx "\${KELBO_CONSOLE_CXX_FLAGS}")
string(REPLACE ";" " " asm "\${KELBO_CONSOLE_ASM_FLAGS}")
message("\${cxx}|\${asm}")
CMAKE
flags=$(cmake -P "$out/flags.cmake" 2>&1)
read -r -a CXX_FLAGS <<<"${flags%%|*}"
read -r -a ASM_FLAGS <<<"${flags##*|}"
cxx() { "${cross}g++" "${CXX_FLAGS[@]}" -I"$root" "$@"; }

# The shipped objects: the module's as it is, the library's in its measured copy.
mkdir -p "$out/module"
cp "$console/kelbo_console.o" "$out/module/kelbo_console.o"
cp "$console/trevamenu_lib.o" "$out/module/trevamenu_lib.o"
python3 "$root/bench/console/measured.py" copy "$out/module/trevamenu_lib.o" "$out/obj/library.o"
python3 "$root/bench/console/measured.py" check "$out/module/trevamenu_lib.o" "$out/obj/library.o"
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
# The host side: the emulator's counting plug-in.
"${CC:-gcc}" -O2 -shared -fPIC -fvisibility=hidden -Wall -Wextra -Werror -o "$out/count_plugin.so" \
    "$root/bench/console/count_plugin.c"
echo "$out/kelbo-console-bench"
