#!/usr/bin/env bash
# Cross-builds VornNative for Linux arm64 with Debian's cross compiler, over
# the multi-arch :arm64 development packages. As root it first installs what
# it needs (the arm64 architecture, the cross compiler, qemu-user for the
# tests, the :arm64 libraries).
#   build-arm64/  libVornNative.so, libCABINET.so, vorn, VornNative.jar
#                 (native/linux-aarch64/) and the tests, which
#                 `ctest --test-dir build-arm64` runs under qemu-aarch64
#   build-arm64/jvm/  an arm64 Java runtime, unpacked (not installed), on
#                 which the Java and jar tests run under qemu too
# Arguments are passed on to CMake's configure step.
# VORN_ARM64_SETUP=0 skips the package step; VORN_ARM64_JVM=0 the Java
# runtime (the Java and jar tests then skip).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-aarch64-linux-gnu crossbuild-essential-arm64 qemu-user
  libjpeg62-turbo-dev:arm64 libgif-dev:arm64 zlib1g-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
  libstdc++6:arm64                    # what the tests load under qemu
)

. scripts/lib/packages.sh

setup() {
  local missing=()
  dpkg --print-foreign-architectures | grep -qx arm64 || missing+=(arm64-arch)
  mapfile -t -O ${#missing[@]} missing < <(not_installed "${packages[@]}")
  [ ${#missing[@]} -eq 0 ] && return 0
  root_or_refuse build-arm64 "${missing[@]}"
  export DEBIAN_FRONTEND=noninteractive
  # Debian's archives carry arm64 beside amd64: the machine's own entries
  # serve it once dpkg knows the architecture.
  dpkg --add-architecture arm64
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
}

# jvm: prints the java of an arm64 Java runtime for the Java and jar tests,
# unpacked into the build folder and not installed: an :arm64 openjdk
# installed beside the machine's own would move that one to its version.
jvm() {
  local dir=$root/build-arm64/jvm deb link
  local java=$dir/usr/lib/jvm/java-17-openjdk-arm64/bin/java
  if [ ! -x "$java" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/debs"
    (cd "$dir/debs" && apt-get download -qq -o APT::Sandbox::User=root openjdk-17-jre-headless:arm64) >&2
    for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir"; done
    # Its settings are links into /etc: to the unpacked copies instead.
    find "$dir/usr/lib/jvm" -type l -lname '/etc/*' | while read -r link; do
      ln -sfn "$dir$(readlink "$link")" "$link"
    done
  fi
  echo "$java"
}

root=$(pwd)
[ "${VORN_ARM64_SETUP:-1}" = 0 ] || setup
options=()
if [ "${VORN_ARM64_JVM:-1}" != 0 ]; then options+=("-DVORN_TEST_JAVA=$(jvm)"); fi
# The benchmarks compare with peers on the machine they run on: not here.
cmake -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DVORN_BENCH=OFF "${options[@]}" "$@"
cmake --build build-arm64
