#!/usr/bin/env bash
# Everything for the console target, from a clean clone:
#   1. the freestanding build of the module for the console's CPU and the
#      checks on its object (imports, static initialisation, relocations,
#      stack, sizes, identity);
#   2. the test suite built for mipsel Linux and run under qemu-mipsel.
#
#   bash tools/console-target/run.sh             both
#   bash tools/console-target/run.sh object      only 1
#   bash tools/console-target/run.sh tests       only 2
#
# KELBO_CONSOLE_BUILD (default build-console) and KELBO_MIPSEL_BUILD (default
# build-mipsel) name the build directories.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
what=${1:-all}

if [ "$what" = all ] || [ "$what" = object ]; then
    out=${KELBO_CONSOLE_BUILD:-$root/build-console}
    bash "$here/build.sh" "$out"
    python3 "$here/check.py" "$out/kelbo_console.o" "$out/obj"
fi
if [ "$what" = all ] || [ "$what" = tests ]; then
    bash "$here/qemu-tests.sh" "${KELBO_MIPSEL_BUILD:-$root/build-mipsel}"
fi
