#!/usr/bin/env bash
# check_install.sh BUILD VERSION BINDIR LIBDIR DATADIR MANDIR DATA: installs
# the build into a fresh prefix and checks what a user gets there.
set -euo pipefail
build=$1 version=$2 bindir=$3 libdir=$4 datadir=$5 mandir=$6 data=$7
. "$(dirname "$0")/scratch.sh"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# Exactly these files, nothing else.
expected=$(printf '%s\n' "$bindir/vorn" "$libdir/libVornNative.so" "$libdir/libCABINET.so" \
  "$datadir/java/VornNative.jar" "$mandir/man1/vorn.1" | sort)
actual=$(cd "$work/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || problem "installed files differ (< expected, > actual):
$(diff <(echo "$expected") <(echo "$actual"))"

# The prefix works wherever it is put: the command's run path is relative.
mv "$work/prefix" "$work/moved"
p=$work/moved
runpath=$(readelf -d "$p/$bindir/vorn" | grep -E 'R(UN)?PATH' || true)
grep -q '\$ORIGIN' <<<"$runpath" || problem "vorn's run path is not relative: $runpath"
if grep -qF "$build" <<<"$runpath"; then problem "vorn's run path names the build folder: $runpath"; fi
# vorn carries the services itself; the cabinet library it loads at run
# time comes from its own prefix, through its run path. AddressSanitizer's
# dlopen does not search a program's run path: there the checks that make
# cabinets are left out.
cabinets=1
if [ "${VORN_SANITIZED:-0}" = 1 ]; then
  cabinets=0
  echo "SKIP: cabinets of the installed vorn (a sanitized dlopen does not search the run path)"
fi
if [ $cabinets = 1 ]; then
  cp "$data/gif/tiny-5x3.gif" "$work/probe.gif"
  resolved=$(cd "$work" && env -u LD_LIBRARY_PATH LD_DEBUG=libs "${emulator[@]}" "$p/$bindir/vorn" make-cab ./ x.cab probe.gif 2>&1 |
    sed -n 's/.*trying file=\(.*libCABINET\.so\)$/\1/p' | head -n1 || true)
  [ "$(readlink -f "$resolved")" = "$(readlink -f "$p/$libdir/libCABINET.so")" ] ||
    problem "vorn finds libCABINET.so at '$resolved', not in its prefix"
fi

out=$(cd "$work" && env -u LD_LIBRARY_PATH "${emulator[@]}" "$p/$bindir/vorn" version) || problem "installed vorn version failed"
[ "$out" = 131072 ] || problem "vorn version printed '$out'"
out=$(cd "$work" && env -u LD_LIBRARY_PATH "${emulator[@]}" "$p/$bindir/vorn" --version) || problem "installed vorn --version failed"
[ "$out" = "vorn $version (native interface 131072)" ] || problem "vorn --version printed '$out'"

# A cabinet made by the installed command holds its file.
if [ $cabinets = 1 ]; then
  mkdir "$work/cab"
  cp "$data/gif/tiny-5x3.gif" "$work/cab/a.gif"
  (cd "$work/cab" && env -u LD_LIBRARY_PATH "${emulator[@]}" "$p/$bindir/vorn" make-cab ./ pack.cab a.gif) >"$work/cab.log" 2>&1 ||
    problem "installed vorn make-cab failed: $(cat "$work/cab.log")"
  listing=$(cabextract -l "$work/cab/pack.cab" 2>&1) || problem "cabextract cannot read the cabinet: $listing"
  grep -q 'a\.gif' <<<"$listing" || problem "the cabinet does not hold a.gif: $listing"
fi

# vorn demo works wherever vorn is: it carries its samples, and names no
# folder of the tree it was built from.
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
if strings "$p/$bindir/vorn" | grep -qF "$source_tree"; then problem "vorn names the source tree $source_tree"; fi
demo=(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "${emulator[@]}" "$p/$bindir/vorn" demo "$work/demo-out")
# As root, the source tree is hidden under an empty folder for the run.
if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
  hidden=(unshare --mount sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$source_tree")
  case "$work" in "$source_tree"/*) hidden=() ;; esac
else
  hidden=()
fi
made=(sample.gif sample.jpg sample.au)
if [ $cabinets = 1 ]; then
  made+=(sample.cab)
  (cd "$work" && "${hidden[@]}" "${demo[@]}") >"$work/demo.log" 2>&1 ||
    problem "installed vorn demo failed: $(cat "$work/demo.log")"
else
  (cd "$work" && "${hidden[@]}" "${demo[@]}") >"$work/demo.log" 2>&1 || true
fi
for made in "${made[@]}"; do
  [ -s "$work/demo-out/$made" ] || problem "installed vorn demo made no $made: $(cat "$work/demo.log")"
done

# The manual page: well-formed for groff, and it covers every command of the
# usage text and the exit statuses.
man=$p/$mandir/man1/vorn.1
warnings=$(groff -man -ww -z "$man" 2>&1) || problem "groff failed on vorn.1"
[ -z "$warnings" ] || problem "groff warns about vorn.1: $warnings"
text=$(MANWIDTH=200 man -l "$man" 2>/dev/null | col -b)
for command in $("$p/$bindir/vorn" --help | awk '/^  [a-z-]/ {print $1}'); do
  grep -qF -- "$command" <<<"$text" || problem "the manual page does not mention $command"
done
for section in "EXIT STATUS" EXAMPLES DIAGNOSTICS GUARANTEES; do
  grep -q "^$section" <<<"$text" || problem "the manual page has no $section section"
done
grep -qF "VornNative $version" <<<"$text" || problem "the manual page does not carry version $version"

exit $fail
