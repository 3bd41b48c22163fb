#!/usr/bin/env bash
# The test suite on a 32-bit little-endian MIPS CPU: GoogleTest from Debian's
# sources, the module, the simulated console and every test program built with
# the mipsel cross compiler, then run under qemu-mipsel through ctest (each
# test in a process of its own).
#
#   bash tools/console-target/qemu-tests.sh [OUTDIR]   (default: build-mipsel)
#
# KELBO_JOBS sets the parallel jobs (default 2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:-$root/build-mipsel}
jobs=${KELBO_JOBS:-2}
toolchain=$root/tools/console-target/mipsel-linux.cmake
sysroot=/usr/mipsel-linux-gnu
gtest_src=/usr/src/googletest

for need in mipsel-linux-gnu-g++ qemu-mipsel cmake ctest; do
    command -v "$need" >/dev/null || { echo "qemu-tests: $need not found" >&2; exit 2; }
done
[ -f "$gtest_src/CMakeLists.txt" ] || { echo "qemu-tests: no GoogleTest sources in $gtest_src (googletest)" >&2; exit 2; }
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

t0=$(date +%s)
# GoogleTest for mipsel, installed into a prefix of its own (built once).
gtest_prefix=$out/gtest
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S "$gtest_src" -B "$out/gtest-build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=ON >/dev/null
    cmake --build "$out/gtest-build" -j"$jobs"
    cmake --install "$out/gtest-build" >/dev/null
fi
t1=$(date +%s)

# The project without the window (no SDL for mipsel here) and without the
# benchmarks: the module, the simulator, the tools and the tests.
# -O1 without debugging information: the compile under two cores is most of
# this stage's time, and the tests run fast enough under the emulator.
cmake -S "$root" -B "$out/kelbo" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_FIND_ROOT_PATH="$gtest_prefix" \
    -DCMAKE_PREFIX_PATH="$gtest_prefix" -DKELBO_WITH_SDL=OFF -DKELBO_WITH_BENCH=OFF >/dev/null
cmake --build "$out/kelbo" -j"$jobs"
t2=$(date +%s)

# A test program under qemu-user cannot exec another mipsel program (no
# binfmt handler here): the programs the tools' tests start are replaced by
# wrappers that start them under qemu-mipsel. (Death tests that re-execute the
# test program come back through qemu-run.sh, ctest's emulator.)
for prog in $(find "$out/kelbo/tools" -type f -perm -u+x ! -name '*.mipsel'); do
    head -c 4 "$prog" | grep -q 'ELF' || continue
    mv "$prog" "$prog.mipsel"
    printf '#!/bin/sh\nexec qemu-mipsel -L %s "%s.mipsel" "$@"\n' "$sysroot" "$prog" > "$prog"
    chmod +x "$prog"
done

# The window test needs a display and the SDL build: it skips itself and says so.
status=0
# Each test carries its time limit for a run under the emulator (CMakeLists.txt).
ctest --test-dir "$out/kelbo" -j"$jobs" --output-on-failure | tee "$out/ctest.log" || status=$?
t3=$(date +%s)
skipped=$(grep -E '\*\*\*Skipped|\*\*\*Not Run' "$out/ctest.log" |
          sed -E 's/^ *[0-9]+\/[0-9]+ *Test *#[0-9]+: ([^ ]+).*\*\*\*(Skipped|Not Run).*/\1 (\2)/' || true)
if [ -n "$skipped" ]; then
    echo "qemu-tests: tests that cannot run on the mipsel build:"
    echo "$skipped" | sed 's/^/  /'
fi
echo "qemu-tests: GoogleTest $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s under qemu-mipsel"
exit $status
