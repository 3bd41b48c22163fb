# CMake tool chain for the test suite on a 32-bit little-endian MIPS CPU:
# Debian's mipsel cross compiler, programs run under qemu-user with the
# mipsel system root. Used by tools/console-target/qemu-tests.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(KELBO_MIPSEL_SYSROOT /usr/mipsel-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-run.sh)
# Libraries and packages (GoogleTest) from the mipsel root and the prefixes
# given in CMAKE_PREFIX_PATH; programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${KELBO_MIPSEL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# 64-bit atomics are library calls on a 32-bit MIPS CPU (tests count heap use
# with them).
set(CMAKE_CXX_STANDARD_LIBRARIES "-latomic" CACHE STRING "Libraries linked into every C++ program")
