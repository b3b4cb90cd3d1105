# 32-bit little-endian MIPS Linux, as on the receivers; Debian's cross toolchain.
#
# This is the receiver build: what it makes runs on the boxes, whose Broadcom cores are
# MIPS32 release 1 and whose firmware carries a C library as old as glibc 2.19 and a
# libstdc++ as old as GCC 4.9's. Debian's compiler and libraries are newer on both
# counts, so the build pins every library call to the old symbol versions
# (mipsel-linux-gnu/receiver.h) and links its own start files instead of Debian's
# (cmake/ReceiverRuntime.cmake). scripts/check-receiver-build.sh guards the result.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(HALOVANE_RECEIVER_BUILD ON)
set(HALOVANE_RECEIVER_DIR ${CMAKE_CURRENT_LIST_DIR}/mipsel-linux-gnu)

# o32, hard float, release 1. The old C++ string ABI and no sized delete keep libstdc++
# calls at the versions GCC 4.9 exported.
set(receiver_flags "-march=mips32 -mabi=32 -mhard-float -include ${HALOVANE_RECEIVER_DIR}/receiver.h")
set(CMAKE_C_FLAGS_INIT "${receiver_flags}")
set(CMAKE_CXX_FLAGS_INIT
  "${receiver_flags} -D_GLIBCXX_USE_CXX11_ABI=0 -fno-sized-deallocation")

# Built without optimisation, the code would call libstdc++'s small inline members out of
# line, and some of those exist only in newer libraries than a box has. So this build is
# optimised unless told otherwise, and even a debug build inlines them.
set(CMAKE_BUILD_TYPE_INIT RelWithDebInfo)
set(CMAKE_C_FLAGS_DEBUG_INIT "-Og")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Og")

# Tests and tools built for the target run on this machine through user-mode qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-mipsel -L /usr/mipsel-linux-gnu)
