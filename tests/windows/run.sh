#!/usr/bin/env bash
# The Windows build under Wine, against the Linux build:
#   - the export and import tables of both DLLs and programs;
#   - vorn.exe version, usage errors and the demo, for both targets;
#   - the 32-bit DLL under vm_host, as a JNI VM's library and as the
#     raw-interface VM's: both names of each entry point, the stack pointer,
#     the raw exports without msjava.dll;
#   - every corpus GIF, PPM and WAV, hostile ones too: the same exit status,
#     output lines and output bytes as the Linux vorn, through vorn.exe and
#     through the JNI entry points of the 32-bit DLL;
#   - cabinets through Wine's own cabinet library (under both VM hosts too);
#   - a failed write keeps the old file; names of 255 bytes work, 256 do not
#     (through the JNI entry points too);
#   - under one Xvfb: the box, the clipboard and showFile (those two under
#     both VM hosts too).
# usage: tests/windows/run.sh [LINUX_BUILD [WIN32_BUILD [WIN64_BUILD]]]
# Wine runs in a prefix of its own under build-wine/ (made on the first run),
# with one wineserver for the whole run, stopped at its end.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
win32=$(cd "${2:-$root/build-win32}" && pwd)
win64=$(cd "${3:-$root/build-win64}" && pwd)
data=$root/tests/data
here=$root/tests/windows

export WINEPREFIX=$root/build-wine/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer on the prefix's first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
work=$(mktemp -d)
# One Xvfb for the whole run: the box, the clipboard and the shell need a
# display, and every Wine process of the run shares it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
wineserver -p
trap 'wineserver -k; kill "$xvfb"; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# The first start of a prefix makes it; later ones find it warm.
wine cmd /c exit >/dev/null 2>&1

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*"
}
# check NAME COMMAND...: passes when COMMAND succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}

source "$here/lib.sh"

echo "== export and import tables"
tables_tests
echo "== version"
for target in win32 win64; do
  exe=$(target_dir "$target")/vorn.exe
  check "$target version" [ "$(wine "$exe" version | tr -d '\r')" = 131072 ]
done
echo "== the POSIX mappings over Windows's own"
for target in win32 win64; do
  check "$target mmap, munmap, madvise, sysconf" \
    bash -c "wine '$(target_dir "$target")/mman_check.exe' '$(winepath -w "$work")' | tr -d '\r' | grep -qx 'mman: ok'"
done
echo "== the 32-bit DLL under vm_host: JNI names and stack, no msjava.dll"
vm_host_tests
echo "== usage and demo against vorn"
usage_tests
demo_tests
echo "== corpus through vorn.exe and the JNI VM's host against vorn"
corpus_tests
echo "== cabinets through Wine's cabinet library"
cabinet_tests
echo "== failed writes and long names"
write_tests
echo "== the desktop under Xvfb: box, clipboard, showFile"
desktop_tests

echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
