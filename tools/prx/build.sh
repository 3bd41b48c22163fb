#!/usr/bin/env bash
# Builds the two console files from the sources:
#   kelbo.prx      the plug-in (the module's code, compiled by tools/console-target)
#   trevamenu.prx  the drawing library "trevaMenu" (lib/trevamenu, draw/)
# Each is linked by tools/prx/prx.ld into one segment at address 0, given
# import stubs generated from tools/prx/nids.tsv for exactly the kernel calls
# it makes, and converted by kelbo-prxgen. Then checks both (check.sh).
#
#   bash tools/prx/build.sh [OUTDIR]     (default: build-prx)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/build-prx}
cross=${KELBO_CROSS:-mipsel-linux-gnu-}
hostcxx=${CXX:-g++}
mkdir -p "$out/host" "$out/obj"
out=$(cd "$out" && pwd)

# Host tools: converter, validator, stub generator.
lib_src=("$root"/tools/prx/{sha1,nid_table,elf,convert,check}.cpp)
for tool in prxgen prxcheck prxstubs; do
    main=$root/tools/prx/${tool#prx}_main.cpp
    [ "$tool" = prxgen ] && main=$root/tools/prx/prxgen_main.cpp
    [ "$tool" = prxcheck ] && main=$root/tools/prx/prxcheck_main.cpp
    [ "$tool" = prxstubs ] && main=$root/tools/prx/stubgen_main.cpp
    "$hostcxx" -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" "${lib_src[@]}" "$main" -o "$out/host/kelbo-$tool"
done

TARGET_FLAGS=(-march=mips2 -mabi=eabi -mgp32 -mlong32 -mno-abicalls -fno-pic -G0 -msoft-float)
RUNTIME_FLAGS=(-ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
               -fno-unwind-tables -fno-stack-protector -fno-common -fno-threadsafe-statics)
CXX_FLAGS=(-std=c++20 -O2 -Wall -Wextra -Werror -DKELBO_CONSOLE -I"$root")

# Stubs for the object's undefined symbols, linked, converted.
# package NAME OBJECT [--late LIB]...
package() {
    local name=$1 obj=$2
    shift 2
    "${cross}nm" -u "$obj" | awk '{print $2}' >"$out/obj/$name.imports.txt"
    "$out/host/kelbo-prxstubs" --nids "$root/tools/prx/nids.tsv" "$@" <"$out/obj/$name.imports.txt" \
        >"$out/obj/$name.imports.S"
    "${cross}gcc" "${TARGET_FLAGS[@]}" -c "$out/obj/$name.imports.S" -o "$out/obj/$name.imports.o"
    "${cross}ld" -T "$root/tools/prx/prx.ld" --emit-relocs --no-undefined -o "$out/$name.elf" \
        "$obj" "$out/obj/$name.imports.o"
    "$out/host/kelbo-prxgen" "$out/$name.elf" "$out/$name.prx"
}

# kelbo.prx: the module's object comes from the freestanding build.
bash "$root/tools/console-target/build.sh" "$out/console" >"$out/console-target.log" || {
    cat "$out/console-target.log" >&2
    exit 1
}
package kelbo "$out/console/kelbo_console.o"

# trevamenu.prx
objs=()
for src in "$root"/lib/trevamenu/*.cpp; do
    o="$out/obj/trevamenu_$(basename "${src%.cpp}").o"
    "${cross}g++" "${TARGET_FLAGS[@]}" "${RUNTIME_FLAGS[@]}" "${CXX_FLAGS[@]}" -c "$src" -o "$o"
    objs+=("$o")
done
"${cross}gcc" "${TARGET_FLAGS[@]}" -c "$root/platform/console/import_table.S" -o "$out/obj/trevamenu_import_table.o"
"${cross}ld" -r -o "$out/obj/trevamenu_lib.o" "${objs[@]}" "$out/obj/trevamenu_import_table.o"
package trevamenu "$out/obj/trevamenu_lib.o"

echo "tools/prx: built $out/kelbo.prx and $out/trevamenu.prx"
bash "$root/tools/prx/check.sh" "$out"
