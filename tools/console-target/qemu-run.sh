#!/bin/sh
# Runs a mipsel Linux program under qemu-user (ctest's emulator for the mipsel
# build):  qemu-run.sh PROGRAM [ARGS...]
#
# The program sees this script as its own path (argv[0]). A test that
# re-executes itself (a death test in its own process) execs argv[0]: without
# a binfmt handler the host could not run the mipsel file, but it runs this
# script, which starts the same program under qemu-mipsel again.
sysroot=${KELBO_MIPSEL_SYSROOT:-/usr/mipsel-linux-gnu}
if [ "${KELBO_QEMU_REEXEC:-}" = "$0" ] && [ -n "${KELBO_QEMU_PROGRAM:-}" ]; then
    prog=$KELBO_QEMU_PROGRAM
else
    prog=$1
    shift
fi
KELBO_QEMU_PROGRAM=$prog
KELBO_QEMU_REEXEC=$0
export KELBO_QEMU_PROGRAM KELBO_QEMU_REEXEC
exec qemu-mipsel -L "$sysroot" -0 "$0" "$prog" "$@"
