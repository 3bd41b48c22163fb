#!/usr/bin/env bash
# Everything for the console target:
#   1. the checks on the module's object from the console build (imports,
#      static initialisation, relocations, stack, sizes, identity);
#   2. the test suite built for mipsel Linux and run under qemu-mipsel.
#
#   bash tools/console-target/run.sh             both
#   bash tools/console-target/run.sh object      only 1
#   bash tools/console-target/run.sh tests       only 2
#
# The console build is part of the host build (tools/console-target/cross,
# configured by tools/console-target/CMakeLists.txt): KELBO_BUILD (default
# build) names the host build, configured here when it does not exist yet;
# only its console part is built. KELBO_MIPSEL_BUILD (default build-mipsel)
# names the mipsel Linux build; KELBO_JOBS the parallel jobs (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
what=${1:-all}
jobs=${KELBO_JOBS:-2}

if [ "$what" = all ] || [ "$what" = object ]; then
    command -v mipsel-linux-gnu-g++ >/dev/null || {
        echo "console-target: mipsel-linux-gnu-g++ not found (Debian package g++-mipsel-linux-gnu)" >&2
        exit 2
    }
    build=${KELBO_BUILD:-$root/build}
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" --target kelbo_console -j"$jobs"
    python3 "$here/check.py" "$build/console/kelbo_console.o" "$build/console/CMakeFiles/kelbo_code.dir"
fi
if [ "$what" = all ] || [ "$what" = tests ]; then
    KELBO_JOBS=$jobs bash "$here/qemu-tests.sh" "${KELBO_MIPSEL_BUILD:-$root/build-mipsel}"
fi
