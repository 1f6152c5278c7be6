#!/usr/bin/env bash
# Builds the jar that carries the library for all four platforms,
# build/VornNative.jar:
#   linux-x86_64    this machine's build, build/
#   linux-aarch64   build-arm64/ (scripts/build-arm64.sh)
#   windows-x86_64  build-win64/ (scripts/build-windows.sh)
#   windows-x86     build-win32/ (scripts/build-windows.sh)
# The Linux builds link libjpeg-turbo in, built static and position-
# independent from Debian's own source package into build-deps/, so that the
# carried libraries load where the system's libjpeg is another or missing.
# Each other build must exist already; this script reconfigures the Linux
# ones with VORN_STATIC_JPEG and builds them. As root it first installs what
# it needs (nasm, source entries for apt-get source); VORN_JAR_SETUP=0 skips
# that step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deps=$root/build-deps
. scripts/lib/jpeg-turbo.sh
. scripts/lib/packages.sh

setup() {
  local missing
  mapfile -t missing < <(not_installed nasm dpkg-dev)
  jpeg_deb_src_missing && missing+=(deb-src)
  [ ${#missing[@]} -eq 0 ] && return 0
  root_or_refuse build-jar "${missing[@]}"
  export DEBIAN_FRONTEND=noninteractive
  jpeg_add_deb_src
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nasm dpkg-dev
}

# The other builds, each required.
declare -A others=([linux-aarch64]=build-arm64 [windows-x86_64]=build-win64 [windows-x86]=build-win32)
for folder in linux-aarch64 windows-x86_64 windows-x86; do
  dir=${others[$folder]}
  case $folder in
    linux-*) files=(libVornNative.so libCABINET.so) ;;
    *) files=(VornNative.dll) ;;
  esac
  for f in "${files[@]}"; do
    [ -f "$dir/$f" ] || { echo "build-jar: no $dir/$f for $folder; build it first" >&2; exit 1; }
  done
done
# The 32-bit DLL must serve a JNI VM, not only the raw native interface.
# (The table read whole first: grep -q ending the pipe early would fail it.)
exports=$(objdump -p build-win32/VornNative.dll)
grep -q 'Java_VornNative_' <<<"$exports" ||
  { echo "build-jar: build-win32/VornNative.dll has no JNI entry points" >&2; exit 1; }

[ "${VORN_JAR_SETUP:-1}" = 0 ] || setup

# static_linux BUILD FOLDER [CMAKE_ARGUMENT...]: BUILD reconfigured over a
# static libjpeg-turbo for FOLDER, built with BUILD's own toolchain, and built.
static_linux() {
  local build=$1 folder=$2 toolchain=() file
  file=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  case $file in "" | /*) ;; *) file=$root/$file ;; esac  # relative: to the source tree
  [ -z "$file" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$file")
  jpeg_static "$folder" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${toolchain[@]}"
  # The build keeps its own toolchain in its cache.
  cmake -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORN_STATIC_JPEG=ON -DVORN_STATIC_JPEG_PREFIX="$deps/jpeg-$folder" "${@:3}"
  cmake --build "$build" -j"$(nproc)"
}

static_linux build-arm64 linux-aarch64
static_linux build linux-x86_64 \
  -DVORN_JAR_NATIVES="linux-aarch64=build-arm64;windows-x86_64=build-win64;windows-x86=build-win32"
# The arm64 build's jar carries the same four, for its JVM's tests.
cmake -B build-arm64 -DVORN_JAR_NATIVES="linux-x86_64=build;windows-x86_64=build-win64;windows-x86=build-win32"
cmake --build build-arm64 -j"$(nproc)"
echo "build-jar: $root/build/VornNative.jar"
unzip -l build/VornNative.jar 'org/vornnative/native/*'
