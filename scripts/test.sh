#!/usr/bin/env bash
# Every test: the release build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the cabinet tests and the methods side by side
# under ThreadSanitizer, a short
# run of every fuzz target, the Linux arm64 cross build and its tests under
# qemu-user, then the Windows build and its tests under Wine.
# VORN_FUZZ_SECONDS sets the fuzzing time per target (60 by default, 0 skips);
# VORN_ARM64=0 skips the arm64 part, VORN_WINDOWS=0 the Windows part.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== release build"
cmake -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
# The sweeps print their tables, so they run once, below, instead of in CTest;
# install.debian runs below too, on the packages built there.
sweeps='Methods/(FaultSweep|DiskFaults|AllocationSweep)\.'
ctest --test-dir build --output-on-failure -j"$jobs" -E "$sweeps|^install\.debian\$"

# The Debian packages as Debian builds them: dpkg-buildpackage, whose
# dh_auto_test runs the release tests again on the hardened build that is
# packaged; their fields and files printed for the log; lintian fails on any
# tag; install.debian installs these same packages into a root of its own.
# arm64's are cross-built without their tests (the arm64 build's tests run
# under qemu in their own step); install.debian runs their vorn under qemu.
# debs OUT [dpkg-buildpackage option...]
debs() {
  local out=$1 log status=0
  shift
  log=$(mktemp)
  bash scripts/build-deb.sh "$out" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then tail -100 "$log"; rm -f "$log"; return "$status"; fi
  rm -f "$log"
  for deb in "$out"/*.deb; do
    [ -e "$deb" ] || continue
    echo "$deb"
    dpkg-deb -f "$deb" Package Version Architecture Multi-Arch Depends Recommends Suggests | sed 's/^/  /'
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {printf "    %s", $1; for (i = 6; i <= NF; i++) printf " %s", $i; print ""}'
  done
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$out"/*.changes
}
echo "== Debian packages (amd64)"
SECONDS=0
debs build-deb
echo "built, tested and checked in ${SECONDS}s"
VORN_DEBS=$PWD/build-deb ctest --test-dir build --output-on-failure -R '^install\.debian$'
echo "== Debian packages (arm64, cross-built)"
SECONDS=0
debs build-deb-arm64 -a arm64 -Pcross,nocheck
echo "built and checked in ${SECONDS}s"
VORN_DEBS=$PWD/build-deb-arm64 VORN_DEB_ARCH=arm64 VORN_DEBS_OTHER=$PWD/build-deb ctest --test-dir build --output-on-failure -R '^install\.debian$'
echo "== Debian source package"
debs build-deb-source -S

echo "== sanitizer build"
cmake -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_BENCH=OFF
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$jobs" -E "$sweeps"

# table TITLE PROGRAM FILTER LINES: runs the sweep tests FILTER of PROGRAM
# once and prints the lines of their output that match LINES; on a failure,
# the whole output.
table() {
  local log status=0
  log=$(mktemp)
  echo "== $1"
  "$2" --gtest_filter="$3" >"$log" 2>&1 || status=$?
  grep -E "$4" "$log" || true
  if [ "$status" != 0 ]; then
    echo "-- failed; the whole output:"
    cat "$log"
  fi
  rm -f "$log"
  return "$status"
}
# The allocation sweep replaces the C library's heap, which the sanitizers'
# heap does not allow: it runs in the release build.
table "allocation sweep: every C library allocation of each native call made to fail, alone and with all after it" \
  build/tests/sweep/allocation_sweep_tests 'Methods/AllocationSweep.*' '^[a-zA-Z0-9]+ +[a-z]+ +[0-9]+ +[0-9]+$|^method|PASSED|FAILED'
table "fault sweep: every allocation, open, read, write, temporary name and program start of each method made to fail" \
  build-asan/tests/sweep/sweep_tests 'Methods/FaultSweep.*' '^[a-zA-Z0-9]+ +[a-z]+ +[0-9]+ +[0-9]+$|^method|PASSED|FAILED'
table "real disk faults: file size limits below each output, and a folder without write permission" \
  build-asan/tests/sweep/sweep_tests 'Methods/DiskFaults.*' '^[^[]|PASSED|FAILED'

# The cabinet library's workers, and every method called from several
# threads at once.
echo "== thread sanitizer: the cabinet library's workers and the methods side by side"
cmake -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON -DVORN_BENCH=OFF
cmake --build build-tsan --target cabinet_tests cabinet_worker_tests sweep_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(CabinetWorkers|FciLibrary|Builder|SideBySide)\.' -E 'SubfolderNames'

seconds=${VORN_FUZZ_SECONDS:-60}
if [ "$seconds" != 0 ]; then
  echo "== fuzz targets, ${seconds}s each"
  CC=clang CXX=clang++ cmake -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF
  cmake --build build-fuzz
  bash fuzz/run.sh build-fuzz "$seconds"
fi

if [ "${VORN_ARM64:-1}" != 0 ]; then
  echo "== Linux arm64: cross build, tests under qemu"
  bash scripts/build-arm64.sh
  # The sweeps too: their tables are printed by the release run above. The
  # JVM and jar tests wait for the four-platform jar below, when it is built.
  if [ "${VORN_WINDOWS:-1}" != 0 ]; then
    ctest --test-dir build-arm64 --output-on-failure -j"$jobs" -E '^(java|install)\.'
  else
    ctest --test-dir build-arm64 --output-on-failure -j"$jobs"
  fi
  # The release build's vorn above and the arm64 one write the same bytes.
  bash tests/cross/same_bytes.sh build build-arm64
fi

if [ "${VORN_WINDOWS:-1}" != 0 ]; then
  echo "== Windows: 32-bit and 64-bit build, tests under Wine"
  bash scripts/build-windows.sh
  bash tests/windows/run.sh build build-win32 build-win64
  # The jar of the four platforms, and the JVM and jar tests against it.
  if [ -f build-arm64/libVornNative.so ]; then
    echo "== the four-platform jar"
    bash scripts/build-jar.sh
    ctest --test-dir build --output-on-failure -j"$jobs" -R '^(java|install)\.' -E '^install\.debian$'
    # The same jar on the arm64 JVM, under qemu.
    ctest --test-dir build-arm64 --output-on-failure -j"$jobs" -R '^(java|install)\.' -E '^install\.debian$'
  else
    echo "== the four-platform jar: not built, no build-arm64 (scripts/build-arm64.sh)"
  fi
fi
