# Cross-builds for Linux arm64 with Debian's cross compiler, over the
# multi-arch :arm64 development packages (dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(toolchain_prefix aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${toolchain_prefix})

# Multi-arch puts the target's libraries under /usr/lib/aarch64-linux-gnu and
# its headers under /usr/include: the root is the host's own, and the library
# architecture keeps the searches to the target's folders. Programs (java,
# javac, patch) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${toolchain_prefix}/pkgconfig:/usr/share/pkgconfig)

# Programs the build and the tests run go through qemu-user. No -L: the
# multi-arch loader (/lib/ld-linux-aarch64.so.1, from libc6:arm64) is found
# by its own path, while qemu's -L /usr/aarch64-linux-gnu mixes the cross
# loader with the multi-arch C library and hangs every program that forks.
find_program(VORN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU_AARCH64})
