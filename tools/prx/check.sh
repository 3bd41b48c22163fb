#!/usr/bin/env bash
# Checks the two console files of a build (BUILD/console/kelbo.prx and
# trevamenu.prx, made by the console build, tools/console-target/cross):
#  1. kelbo-prxcheck, our validator, reading each file as the loader does, with
#     the disassembly of its code (mipsel objdump): it lists every instruction
#     mnemonic and refuses any the console's CPU is not known to have (trap
#     instructions, ll/sc, floating point, 64-bit operations, anything outside
#     MIPS II), jumps and branches outside the image, access through gp;
#  2. readelf from binutils as a second, independent reader: it must read the
#     file without a complaint and see one loadable segment at 0 whose
#     physical-address field carries the kernel bit, and the console's
#     relocation sections, each applying to a loaded section.
#
# kelbo.prx carries the module version 0.0, trevamenu.prx the major and minor
# of the project's version (read from BUILD/CMakeCache.txt).
#
#   bash tools/prx/check.sh BUILD     (the host build's folder)
#   bash tools/prx/check.sh BUILD KELBO.prx TREVAMENU.prx     (these two files, e.g. from the archive)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: check.sh BUILD [KELBO.prx TREVAMENU.prx]}
out=$build/console
kelbo=${2:-$out/kelbo.prx}
trevamenu=${3:-$out/trevamenu.prx}
prxcheck=$build/tools/prx/kelbo-prxcheck
for f in "$prxcheck" "$kelbo" "$trevamenu"; do
    [ -e "$f" ] || { echo "check.sh: $f is missing: build the host project with the mipsel cross compiler present" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*\.[0-9]*\).*/\1/p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "check.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
cross=${KELBO_CROSS:-mipsel-linux-gnu-}
nids=$root/platform/calls.def
dis_dir=$(mktemp -d)
trap 'rm -rf "$dis_dir"' EXIT
status=0

check_one() {
    local file=$1 name=$2 module_version=$3
    local dis=$dis_dir/$(basename "$file" .prx).dis
    "${cross}objdump" -d -M no-aliases "$file" >"$dis"
    "$prxcheck" --nids "$nids" --name "$name" --version "$module_version" --late trevaMenu --disassembly "$dis" "$file" ||
        return 1

    local re err
    err=$(mktemp)
    re=$("${cross}readelf" -h -l -S -W "$file" 2>"$err") || { cat "$err" >&2; rm -f "$err"; echo "$file: readelf failed" >&2; return 1; }
    if [ -s "$err" ]; then
        echo "$file: readelf complains:" >&2
        cat "$err" >&2
        rm -f "$err"
        return 1
    fi
    rm -f "$err"
    echo "$re" | awk -v f="$file" '
        /^ *Type:/ && /ffa0/ { type = 1 }
        /^ *Machine:/ && /MIPS/ { mips = 1 }
        /^ *LOAD / { loads++; vaddr = $3; paddr = $4 }
        /^ *\[ *[0-9]+\]/ {
            line = $0; sub(/^ *\[ *[0-9]+\] */, "", line); n = split(line, c, / +/)
            idx = substr($0, index($0, "[") + 1) + 0
            flags[idx] = (n >= 10) ? c[7] : ""
            if (c[2] == "LOPROC+0xa0") { rel++; target[rel] = c[n - 1] + 0 }
        }
        END {
            bad = 0
            if (!type) { print f ": readelf: ELF type is not 0xffa0"; bad = 1 }
            if (!mips) { print f ": readelf: machine is not MIPS"; bad = 1 }
            if (loads != 1) { print f ": readelf: " loads + 0 " loadable segments"; bad = 1 }
            if (vaddr != "0x00000000") { print f ": readelf: segment at " vaddr; bad = 1 }
            if (substr(paddr, 3, 1) !~ /[89a-f]/) { print f ": readelf: no kernel bit in " paddr; bad = 1 }
            if (rel == 0) { print f ": readelf: no relocation sections of type 0x700000a0"; bad = 1 }
            for (i = 1; i <= rel; i++)
                if (flags[target[i]] !~ /A/) { print f ": readelf: relocation section applies to section " target[i] ", not loaded"; bad = 1 }
            if (!bad) printf "%s: readelf agrees: one segment at 0, physical address %s, %d relocation sections\n", f, paddr, rel
            exit bad
        }' || return 1
}

check_one "$kelbo" kelbo 0.0 || status=1
check_one "$trevamenu" trevaMenu "$version" || status=1
for f in "$kelbo" "$trevamenu"; do
    printf '%s: %s bytes\n' "$f" "$(stat -c %s "$f")"
done
exit $status
