#!/usr/bin/env bash
# Cross-builds VornNative.dll and vorn.exe for 32-bit and 64-bit Windows with
# Debian's mingw-w64, over a static libjpeg-turbo built from Debian's own
# source package. As root it first installs what it needs (mingw-w64, nasm,
# Wine for the tests).
#   build-win32/  VornNative.dll, vorn.exe, msjava.dll (the test host's stand-in)
#   build-win64/  VornNative.dll, vorn.exe
#   build-win-deps/  libjpeg-turbo per target, reused by the next run
# VORN_WIN_SETUP=0 skips the package step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deps=$root/build-win-deps
. scripts/lib/jpeg-turbo.sh

packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev nasm dpkg-dev
  wine wine64 wine32:i386
  cabextract xvfb xclip python3 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
)

. scripts/lib/packages.sh

setup() {
  local missing=()
  dpkg --print-foreign-architectures | grep -qx i386 || missing+=(i386-arch)
  mapfile -t -O ${#missing[@]} missing < <(not_installed "${packages[@]}")
  # Source entries, so that apt-get source can fetch libjpeg-turbo.
  jpeg_deb_src_missing && missing+=(deb-src)
  [ ${#missing[@]} -eq 0 ] && return 0
  root_or_refuse build-windows "${missing[@]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture i386
  jpeg_add_deb_src
  apt-get update -qq
  # Wine's i386 half moves base packages (libc6 among them) to its level:
  # installed before anything is built.
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
}

# vorn_build TARGET
vorn_build() {
  local target=$1
  cmake -B "build-$target" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$target.cmake" \
    -DCMAKE_PREFIX_PATH="$deps/jpeg-$target" -DVORN_TESTS=OFF -DVORN_BENCH=OFF
  cmake --build "build-$target" -j"$(nproc)"
}

[ "${VORN_WIN_SETUP:-1}" = 0 ] || setup
for target in win32 win64; do
  jpeg_static "$target" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$target.cmake"
  vorn_build "$target"
done
