# What both Windows toolchain files share: Debian's mingw-w64 with the posix
# thread model, which std::mutex and std::thread need. The including file
# sets CMAKE_SYSTEM_PROCESSOR and toolchain_prefix.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${toolchain_prefix}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
# Libraries built for the target (libjpeg-turbo) may lie outside the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Programs the build makes run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
