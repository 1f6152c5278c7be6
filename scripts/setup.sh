#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config patch   # patch: third_party/libdeflate's patches, applied at configure time
  clang libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libgif-dev
  openjdk-17-jdk-headless junit5
  openjdk-17-jre                      # the JVM's toolkit on X11: the Java error box and its tests
  default-jre                         # the same for the Debian packages' tests (debian/control)
  # independent readers and peers used by the tests and benchmarks
  sox libsox-fmt-base cabextract gcab p7zip-full libarchive-tools imagemagick
  wine wine64                         # Wine's extrac32, a reader of the cabinet library's output
  libjpeg-turbo-progs                 # cjpeg, the whole-process peer of vorn save-jpeg
  # the desktop: clipboard and file association
  xvfb xclip xsel shared-mime-info
  weston wl-clipboard                 # a headless Wayland compositor and its clipboard tools
  # tools the tests call
  binutils procps
  # the Debian packages (scripts/build-deb.sh, debian/) and the checks of
  # what a user installs: the manual page, the jar's contents
  dpkg-dev debhelper lintian default-jdk-headless file groff-base man-db bsdextrautils unzip
  # the arm64 packages, cross-built: the compiler, the arm64 libraries linked
  # (the C++ runtime too: the cross compiler carries its own copy, but
  # dpkg-shlibdeps reads the dependencies from the arm64 package), and qemu
  # for running the packaged command
  crossbuild-essential-arm64 libjpeg62-turbo-dev:arm64 libstdc++6:arm64 qemu-user
)

. "$(dirname "$0")/lib/packages.sh"

mapfile -t missing < <(not_installed "${packages[@]}")

if [ ${#missing[@]} -gt 0 ]; then
  root_or_refuse setup "${missing[@]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
