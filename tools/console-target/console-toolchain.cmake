# CMake toolchain file for the console's CPU: Debian's mipsel cross compiler
# (g++-mipsel-linux-gnu) producing freestanding code for a 32-bit
# little-endian MIPS II core without an operating system's run-time. The
# compile flags are the lists of console-flags.cmake; the console build
# (cross/CMakeLists.txt) applies them to its targets.
#
#   cmake -S tools/console-target/cross -B OUT \
#         -DCMAKE_TOOLCHAIN_FILE=tools/console-target/console-toolchain.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(KELBO_CROSS_PREFIX mipsel-linux-gnu- CACHE STRING "Prefix of the mipsel cross tools")
set(CMAKE_C_COMPILER ${KELBO_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${KELBO_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${KELBO_CROSS_PREFIX}gcc)
# Nothing is linked against a C library: the compiler checks stop at an object.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

include(${CMAKE_CURRENT_LIST_DIR}/console-flags.cmake)
