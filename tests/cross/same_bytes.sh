#!/usr/bin/env bash
# same_bytes.sh BUILD CROSS_BUILD [EMULATOR]: the cross build's vorn, run
# through the emulator (qemu-aarch64 by default), gives the bytes of the
# build's own vorn for every GIF (make-transparent), PPM (save-jpeg) and WAV
# (wav2au) of tests/data, hostile ones included, and for a cabinet of some
# 2.5 MB in two folders: the same files, exit statuses and messages.
set -euo pipefail
build=$(cd "$1" && pwd)
cross=$(cd "$2" && pwd)
emulator=${3:-qemu-aarch64}
data=$(cd "$(dirname "$0")/../data" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "$build/vorn" "$cross/vorn"; do
  [ -x "$program" ] || { echo "same_bytes: no $program" >&2; exit 1; }
done
mkdir "$work/native" "$work/cross"

# each COMMAND FILE...: runs vorn COMMAND on a copy of each file in both
# folders, from the folder itself, so that the messages name the same paths.
# Records the exit status, standard output and standard error beside it.
compared=0
each() {
  local command=$1 input name side args run status
  shift
  for input in "$@"; do
    name=$(printf '%04d' "$compared")-$(basename "$input")
    case $command in
      make-transparent) args=("$name") ;;
      save-jpeg) args=("$name" "$name.jpg") ;;
      wav2au) args=("$name" "$name.au") ;;
    esac
    for side in native cross; do
      cp "$input" "$work/$side/$name"
      if [ $side = native ]; then run=("$build/vorn"); else run=("$emulator" "$cross/vorn"); fi
      status=0
      (cd "$work/$side" && "${run[@]}" "$command" "${args[@]}" >"$name.out" 2>"$name.err") || status=$?
      echo "$status" >"$work/$side/$name.status"
    done
    compared=$((compared + 1))
  done
}

mapfile -t gifs < <(find "$data" -name '*.gif' | sort)
mapfile -t ppms < <(find "$data" -name '*.ppm' | sort)
mapfile -t wavs < <(find "$data" -name '*.wav' | sort)
each make-transparent "${gifs[@]}"
each save-jpeg "${ppms[@]}"
each wav2au "${wavs[@]}"

# The cabinet: every data file, a long text and some noise, so that a
# folder spans many blocks and the workers share them. Both sides get the
# same noise.
head -c 700000 /dev/urandom >"$work/noise"
for side in native cross; do
  mkdir "$work/$side/cab"
  i=0
  for f in "${gifs[@]}" "${wavs[@]}" "${ppms[@]}"; do
    cp "$f" "$work/$side/cab/$(printf '%04d' $i).bin"
    i=$((i + 1))
  done
  seq 1 200000 >"$work/$side/cab/numbers.txt"
  cat "$work/$side"/cab/*.bin "$work/$side"/cab/*.bin >"$work/$side/cab/twice.bin"
  cp "$work/noise" "$work/$side/cab/noise.bin"
  touch -d @1700000000 "$work/$side"/cab/*
done
entries=()
while IFS= read -r name; do entries+=("$name"); done < <(cd "$work/native/cab" && ls | sort)
half=$((${#entries[@]} / 2))
entries=("${entries[@]:0:$half}" + "${entries[@]:$half}")
for side in native cross; do
  if [ $side = native ]; then run=("$build/vorn"); else run=("$emulator" "$cross/vorn"); fi
  status=0
  (cd "$work/$side" && "${run[@]}" make-cab cab/ big.cab "${entries[@]}" >cab.out 2>cab.err) || status=$?
  echo "$status" >"$work/$side/cab.status"
done
size=$(stat -c %s "$work/native/cab/big.cab" 2>/dev/null || echo 0)
[ "$(cat "$work/native/cab.status")" = 0 ] && [ "$size" -gt 2000000 ] ||
  { echo "same_bytes: the cabinet was not made whole ($size bytes): $(cat "$work/native/cab.err")"; exit 1; }

# Everything both sides left, byte for byte.
if ! diff -r "$work/native" "$work/cross" >"$work/diff" 2>&1; then
  echo "same_bytes: the arm64 build differs:"
  head -50 "$work/diff"
  exit 1
fi
made=$(find "$work/native" -name '*.jpg' -o -name '*.au' | wc -l)
echo "same_bytes: $compared files and a $size-byte cabinet give the same bytes ($made JPEG and AU files made," \
  "$(grep -lx 0 "$work"/native/*.status | wc -l) of $compared commands succeeded)"
