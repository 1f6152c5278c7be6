#!/usr/bin/env bash
# check_cli_failures.sh VORN DATA: each failing command exits 1 and says on
# standard error, in one line naming its file, why; a command that succeeds
# says nothing there. Standard output carries only what the services print.
set -u
vorn=$1
data=$2
. "$(dirname "$0")/scratch.sh"
cd "$work"

printf 'plain text, not a picture\n' >notagif.gif
printf 'plain text, not a sound\n' >notasound.wav
# A screen descriptor and then a byte that starts no block: the reader stops
# there without a name of its own.
printf 'GIF89a\001\000\001\000\000\000\000X' >stray-byte.gif
# A screen descriptor and the trailer: no image at all, and no trace.
printf 'GIF89a\001\000\001\000\000\000\000;' >no-image.gif
cp "$data/gif/tiny-5x3.gif" good.gif
cp "$data/wav/mono-s16-8012.wav" good.wav
# Samples of a coding that does not convert: 16-bit floats.
cp "$data/wav/hostile/float-16-bits.wav" float16.wav
cp "$data/ppm/marks-3x2.ppm" good.ppm
out=missing-folder  # no such folder

# expect EXIT TEXT ARGUMENT...: standard error must be exactly TEXT (one
# line, or nothing when TEXT is empty).
expect() {
  local want=$1 line=$2
  shift 2
  "${emulator[@]}" "$vorn" "$@" >out.txt 2>err.txt
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "vorn $*: exit $got, expected $want"; fail=1
  fi
  if [ "$(cat err.txt)" != "$line" ]; then
    echo "vorn $*: standard error should be '$line'; it said:"; cat err.txt; fail=1
  fi
  if grep -q '^vorn:' out.txt; then
    echo "vorn $*: its own messages reached standard output:"; cat out.txt; fail=1
  fi
}

expect 1 "vorn: make-transparent: File not found: missing.gif" make-transparent missing.gif
expect 1 "vorn: make-transparent: Bad format: notagif.gif" make-transparent notagif.gif
expect 1 "vorn: make-transparent: Bad format: stray-byte.gif" make-transparent stray-byte.gif
expect 1 "vorn: make-transparent: no-image.gif: not done" make-transparent no-image.gif
expect 1 "vorn: wav2au: File not found: missing.wav" wav2au missing.wav out.au
expect 1 "vorn: wav2au: out.au: not done (from notasound.wav)" wav2au notasound.wav out.au
expect 1 "vorn: wav2au: Bad format: float16.wav" wav2au float16.wav out.au
expect 1 "vorn: wav2au: Cannot create file: $out/out.au" wav2au good.wav "$out/out.au"
expect 1 "vorn: save-jpeg: Cannot create file: $out/out.jpg" save-jpeg good.ppm "$out/out.jpg"
head -c 12 good.ppm >short.ppm
expect 1 "vorn: save-jpeg: short.ppm: the file ends inside the pixel data" save-jpeg short.ppm out.jpg
expect 1 "vorn: make-cab: $out/pack.cab: not done" make-cab "$out/" pack.cab good.gif
expect 1 "vorn: make-cab: ./pack.cab: not done" make-cab ./ pack.cab missing.gif
expect 0 "" make-transparent good.gif
expect 0 "" wav2au good.wav good.au
expect 0 "" save-jpeg good.ppm good.jpg

# What the services print on standard output stays there: the cabinet
# builder's line for the missing source.
"${emulator[@]}" "$vorn" make-cab ./ pack.cab missing.gif >out.txt 2>/dev/null
if ! [ -s out.txt ]; then echo "make-cab with a missing source printed nothing on standard output"; fail=1; fi
if [ -e pack.cab ]; then echo "make-cab with a missing source left pack.cab"; fail=1; fi
exit $fail
