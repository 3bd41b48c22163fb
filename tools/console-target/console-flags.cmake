# How code for the console's CPU is compiled, written once. The console
# toolchain file (console-toolchain.cmake) includes this file, and the console
# build (cross/CMakeLists.txt) applies the lists below to every compile; a
# build for another mipsel target that wants the console's code generation
# (a mipsel Linux program under qemu, say) includes this file and takes
# KELBO_CONSOLE_ISA_FLAGS and KELBO_CONSOLE_OPT_FLAGS, which do not change
# the calling convention.

# The instructions that may appear. Debian's GCC has no target for the
# console's own CPU: MIPS II is the subset it runs. Without
# -mno-check-zero-division GCC puts a trap (teq) after every division; whether
# the console's CPU has the trap instructions is unknown, and kernel code that
# hits an instruction the CPU lacks stops the console. The module's divisors
# are never zero.
set(KELBO_CONSOLE_ISA_FLAGS -march=mips2 -mno-check-zero-division)

# The calling convention and addressing: 32-bit registers and longs, the
# embedded ABI (arguments 5 to 8 in t0 to t3), absolute addressing and no
# small-data section (the console's loader applies no gp-relative relocation).
# Soft float: the module does no floating point, and any that creeps in shows
# up as a helper call the checks refuse, instead of FPU code in kernel context.
set(KELBO_CONSOLE_ABI_FLAGS -mabi=eabi -mgp32 -mlong32 -mno-abicalls -fno-pic -G0 -msoft-float)

# Kernel mode without a C or C++ run-time: no exceptions, type information,
# unwind tables, stack protector, common symbols or guarded static locals.
set(KELBO_CONSOLE_RUNTIME_FLAGS -ffreestanding -nostdlib -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-common
    -fno-threadsafe-statics)

set(KELBO_CONSOLE_OPT_FLAGS -O2)
# KELBO_CONSOLE makes platform/kernel.h declare the kernel's string routines
# itself instead of including the C library's headers.
set(KELBO_CONSOLE_CXX_ONLY_FLAGS -std=c++20 -Wall -Wextra -Werror -DKELBO_CONSOLE)

# Every C++ compile for the console, and every assembly.
set(KELBO_CONSOLE_CXX_FLAGS ${KELBO_CONSOLE_ISA_FLAGS} ${KELBO_CONSOLE_ABI_FLAGS} ${KELBO_CONSOLE_RUNTIME_FLAGS}
    ${KELBO_CONSOLE_OPT_FLAGS} ${KELBO_CONSOLE_CXX_ONLY_FLAGS})
set(KELBO_CONSOLE_ASM_FLAGS ${KELBO_CONSOLE_ISA_FLAGS} ${KELBO_CONSOLE_ABI_FLAGS})
