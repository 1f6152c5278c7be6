#!/usr/bin/env bash
# check_make_cab.sh BUILD_DIR: the vorn command packs out/pack.cab with a.gif
# in one folder and b.gif, c.au and a text of many blocks in a second, and
# every reader agrees; on one core (no workers) it makes the same cabinet.
set -euo pipefail
build=$1
emulator=(${VORN_EMULATOR:-})  # a cross build's programs start through it
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir out
convert -size 64x48 gradient:red-blue out/a.gif
convert -size 80x80 plasma:fractal -seed 3 out/b.gif 2>/dev/null || head -c 30000 /dev/urandom >out/b.gif
sox -n -r 8012 -c 1 -e mu-law out/c.au synth 0.5 sine 440
seq 1 80000 >out/d.txt
"${emulator[@]}" "$build/vorn" make-cab out/ pack.cab a.gif + b.gif c.au d.txt
test -f out/pack.cab
if command -v taskset >/dev/null; then
  taskset -c 0 "${emulator[@]}" "$build/vorn" make-cab out/ one-core.cab a.gif + b.gif c.au d.txt
  cmp out/pack.cab out/one-core.cab
fi
folders=$(od -An -tu2 -j26 -N2 out/pack.cab | tr -d ' ')
[ "$folders" = 2 ] || { echo "folders: $folders"; exit 1; }
cabextract -t out/pack.cab
cabextract -l out/pack.cab
[ "$(gcab -l out/pack.cab | cut -d' ' -f1 | tr '\n' ' ')" = "a.gif b.gif c.au d.txt " ]
if command -v 7z >/dev/null; then
  7z t out/pack.cab | grep -q "Everything is Ok"
fi
mkdir x
cabextract -q -d x out/pack.cab
for f in a.gif b.gif c.au d.txt; do cmp "out/$f" "x/$f"; done
# A failure prints its line, leaves no cabinet and says so in the exit status.
status=0
"${emulator[@]}" "$build/vorn" make-cab out/ bad.cab a.gif missing.gif >log || status=$?
[ "$status" = 1 ] || { echo "status $status"; exit 1; }
grep -qx "FCIAddFile() failed: code 1 \[Failure opening file to be stored in cabinet\]" log
test ! -e out/bad.cab
echo "make-cab: ok"
