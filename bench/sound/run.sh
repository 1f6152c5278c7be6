#!/usr/bin/env bash
# run.sh BUILD_DIR: `vorn wav2au` against sox's own conversion and against
# `cp` of the same file, whole process against whole process, on one hour
# and on ten minutes of 44100 Hz 16-bit stereo, on one hour of 24-bit and of
# 32-bit float stereo, then on a 3 GB sparse WAV.
# The input is in the page cache before the runs; the three commands take
# turns, RUNS rounds (default 5), and each figure is the median. Goals: our
# time at most 0.1 x sox's and 1.2 x cp's, peak resident memory at most 8 MB,
# and the same memory for the 3 GB file. Prints a markdown table; every big
# file is removed at the end.
set -euo pipefail
build=$(cd "$1" && pwd)
vorn="$build/vorn"
runs=${RUNS:-5}
[ -x "$vorn" ] || { echo "no $vorn: build first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }

work=$(mktemp -d "$build/bench-sound.XXXXXX")
trap 'rm -rf "$work"' EXIT
need=$((2600 * 1024))  # KB: the float hour, its copy and the outputs
avail=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$avail" -lt "$need" ]; then echo "need $((need / 1024)) MB free on $(df -P "$work" | awk 'NR==2{print $6}')" >&2; exit 1; fi

# Wall milliseconds and peak resident kilobytes of one command.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -n 1 "$work/peak")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "NOT met" }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# One input: RUNS rounds of ours, sox and cp in turn; prints a table row set.
compare() {
  local label=$1 input=$2 round order cmd
  : >"$work/ours" ; : >"$work/sox" ; : >"$work/cp"
  cat "$input" >/dev/null  # into the page cache
  for round in $(seq 1 "$runs"); do
    # A different command goes first each round.
    case $((round % 3)) in
      0) order="ours sox cp" ;;
      1) order="sox cp ours" ;;
      2) order="cp ours sox" ;;
    esac
    for cmd in $order; do
      case $cmd in
        ours) measure "$vorn" wav2au "$input" "$work/ours.au" >>"$work/ours" ;;
        sox) measure sox "$input" -r 8012 -c 1 -e mu-law "$work/sox.au" >>"$work/sox" ;;
        cp) measure cp "$input" "$work/copy.wav" >>"$work/cp" ;;
      esac
      rm -f "$work/copy.wav"
    done
  done
  local t_ours t_sox t_cp m_ours m_sox m_cp frames
  t_ours=$(cut -d' ' -f1 "$work/ours" | median); m_ours=$(cut -d' ' -f2 "$work/ours" | median)
  t_sox=$(cut -d' ' -f1 "$work/sox" | median); m_sox=$(cut -d' ' -f2 "$work/sox" | median)
  t_cp=$(cut -d' ' -f1 "$work/cp" | median); m_cp=$(cut -d' ' -f2 "$work/cp" | median)
  frames=$(( $(stat -c %s "$work/ours.au") - 24 ))
  local ours_sox ours_cp
  ours_sox=$(ratio "$t_ours" "$t_sox"); ours_cp=$(ratio "$t_ours" "$t_cp")
  echo "| $label: vorn wav2au | $t_ours | $(mb "$m_ours") | ours / sox = $ours_sox (goal <= 0.1: $(verdict "$ours_sox" 0.1)); ours / cp = $ours_cp (goal <= 1.2: $(verdict "$ours_cp" 1.2)); memory goal <= 8 MB: $(verdict "$(mb "$m_ours")" 8) |"
  echo "| $label: sox -r 8012 -c 1 -e mu-law | $t_sox | $(mb "$m_sox") | |"
  echo "| $label: cp | $t_cp | $(mb "$m_cp") | |"
  echo "$frames" >"$work/frames"
  rm -f "$work/ours.au" "$work/sox.au"
}

sox -n -r 44100 -c 2 -b 16 -e signed "$work/hour.wav" synth 3600 sine 440 sine 660 vol 0.5
sox -n -r 44100 -c 2 -b 16 -e signed "$work/ten.wav" synth 600 sine 440 sine 660 vol 0.5
hour_mb=$(( $(stat -c %s "$work/hour.wav") / 1048576 ))
ten_mb=$(( $(stat -c %s "$work/ten.wav") / 1048576 ))

echo "### Sound: wav2au against sox and cp, medians of $runs alternating runs, page cache warm"
echo
echo "| run | wall ms | peak MB | ratios and goals |"
echo "|---|---|---|---|"
compare "one hour ($hour_mb MB)" "$work/hour.wav"
rm -f "$work/hour.wav"
compare "ten minutes ($ten_mb MB)" "$work/ten.wav"
rm -f "$work/ten.wav"
# The wider codings, one at a time for the disk's sake: 24-bit (which sox
# writes in the extensible format) and 32-bit float.
for coding in "24-bit:-b 24 -e signed" "float:-b 32 -e floating-point"; do
  label=${coding%%:*}
  sox -n -r 44100 -c 2 ${coding#*:} "$work/wide.wav" synth 3600 sine 440 sine 660 vol 0.5
  compare "one hour $label ($(( $(stat -c %s "$work/wide.wav") / 1048576 )) MB)" "$work/wide.wav"
  rm -f "$work/wide.wav"
done

# 3 GB of data that is a hole of zeros: the memory must not grow with it.
python3 - "$work/sparse.wav" <<'PY'
import struct, sys
data = 3 * 10**9
fmt = struct.pack('<HHIIHH', 1, 2, 44100, 176400, 4, 16)
head = b'RIFF' + struct.pack('<I', 4 + 24 + 8 + data) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', data)
with open(sys.argv[1], 'wb') as f:
    f.write(head)
    f.truncate(len(head) + data)
PY
read -r t_sparse m_sparse < <(measure "$vorn" wav2au "$work/sparse.wav" "$work/sparse.au")
sparse_frames=$(( $(stat -c %s "$work/sparse.au") - 24 ))
echo "| 3 GB sparse WAV (data a hole of zeros): vorn wav2au | $t_sparse | $(mb "$m_sparse") | $sparse_frames frames out; memory goal <= 8 MB: $(verdict "$(mb "$m_sparse")" 8) |"
rm -f "$work/sparse.wav" "$work/sparse.au"
echo
echo "Load: $(uptime)"
