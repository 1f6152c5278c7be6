#!/usr/bin/env bash
# run.sh BUILD_DIR: our cabinet (vorn make-cab) against gcab -c -z on the same
# inputs: about 200 MB of mixed files (text from /usr/share, binaries from
# /usr/lib, a fixed selection copied into a scratch folder), 10,000 small
# text files, and about 200 MB of large libraries (4 MB and more). Ours runs on every core of the affinity and, under taskset, on one;
# both must make the same cabinet. VORN_BENCH_RUNS sets the runs per figure
# (5 by default; the median counts). Prints a markdown table. Builds nothing
# itself.
set -euo pipefail
build=$(cd "$1" && pwd)
vorn=$build/vorn
[ -x "$vorn" ] || { echo "no $vorn" >&2; exit 2; }
command -v gcab >/dev/null || { echo "gcab missing" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-cab-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fixed selection: regular files in name order, root by root, until each
# half reaches its budget; copied flat (n00001_name) so that both tools see
# the same plain names. Text: sources and scripts from /usr/share (already
# compressed formats left out); binaries: shared objects from /usr/lib.
select_files() {  # budget_bytes find-arguments...
  local budget=$1
  shift
  find "$@" -type f -size +0 -printf '%p\t%s\n' 2>/dev/null | LC_ALL=C sort |
    awk -F'\t' -v budget="$budget" 'total < budget { total += $2; print $1 }'
}
# copy_flat DIR: the selected files (one path a line) copied into DIR.
copy_flat() {
  awk -v to="$1" '{ n++; b = $0; sub(".*/", "", b); gsub(/[^A-Za-z0-9._-]/, "_", b); printf "%s\t%s/n%05d_%s\n", $0, to, n, b }' |
    while IFS=$'\t' read -r from to; do cp "$from" "$to"; done
}
mkdir "$work/mixed" "$work/small" "$work/large"
{
  select_files 100000000 /usr/share/vim /usr/share/perl /usr/share/cmake-3.25 /usr/share/i18n /usr/share/fpcsrc \
    /usr/share/doc -not \( -name '*.gz' -o -name '*.png' -o -name '*.jpg' -o -name '*.gif' -o -name '*.mo' \
    -o -name '*.svgz' -o -name '*.jar' -o -name '*.zip' -o -name '*.ico' -o -name '*.ttf' -o -name '*.bz2' -o -name '*.xz' \)
  select_files 100000000 /usr/lib -name '*.so*'
} | copy_flat "$work/mixed"
# Libraries of 4 MB and more (Mesa's drivers, hard links of one file, left out).
select_files 200000000 /usr/lib/jvm /usr/lib/llvm-14 /usr/lib/x86_64-linux-gnu -name '*.so*' -size +4M -not -path '*/dri/*' | copy_flat "$work/large"
# 10,000 small files: lines of English-like text, 100 to 4000 bytes each.
awk 'BEGIN { srand(42); split("the of and a to in is you that it he was for on are as with his they at be this have from or one had by word but not what all were we when your can said there use an each which she do how their if will up other about out many then them these so some her would make like him into time has look two more write go see number no way could people my than first water been call who oil its now find long down day did get come made may part", w, " ");
             for (i = 0; i < 10000; i++) { f = sprintf("'"$work"'/small/s%05d.txt", i); n = 100 + int(rand() * 3900); s = "";
               while (length(s) < n) { s = s w[1 + int(rand() * 100)] ((rand() < 0.1) ? "\n" : " ") }
               printf "%s", substr(s, 1, n) > f; close(f) } }'

# seconds COMMAND...: the wall time of one run.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}

# median FILE: the median of the numbers in FILE, one a line.
median() {
  LC_ALL=C sort -g "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

runs=${VORN_BENCH_RUNS:-5}
# Ours on every core of the affinity (its workers), and on one core (the
# caller's own stream, no workers), against gcab, which uses one.
measure() {  # label dir
  local dir=$2 ours gcabs one all tg listing
  listing=$(cd "$dir" && ls | LC_ALL=C sort)
  local bytes
  bytes=$(cd "$dir" && cat -- $listing | wc -c)
  sync
  # The three take turns, so that a change in the machine's load falls on
  # all of them alike.
  : >"$work/t-all"
  : >"$work/t-one"
  : >"$work/t-gcab"
  cd "$dir"
  # Each command finds the files in the page cache: the kernel may page out
  # files left unread for a minute (this machine's proactive reclaim does),
  # and the first run after that would measure the disk instead.
  for ((i = 0; i < runs; i++)); do
    cat -- $listing >/dev/null
    seconds "$vorn" make-cab "$dir/" ../ours-all.cab $listing >>"$work/t-all"
    cat -- $listing >/dev/null
    seconds taskset -c 0 "$vorn" make-cab "$dir/" ../ours.cab $listing >>"$work/t-one"
    cat -- $listing >/dev/null
    seconds gcab -c -z "$work/gcab.cab" $listing >>"$work/t-gcab"
  done
  cd "$work"
  all=$(median t-all)
  one=$(median t-one)
  tg=$(median t-gcab)
  # The ratios are taken run by run, each against the gcab run beside it, so
  # that a change in the machine's speed between runs cancels out.
  paste t-all t-gcab | awk '{ print $1 / $2 }' >r-all
  paste t-one t-gcab | awk '{ print $1 / $2 }' >r-one
  local rall rone spread
  rall=$(median r-all)
  rone=$(median r-one)
  spread=$(LC_ALL=C sort -g r-all | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }')
  cmp -s ours.cab ours-all.cab || { echo "one core and every core made different cabinets" >&2; exit 1; }
  cabextract -t "$work/ours.cab" >/dev/null || { echo "cabextract -t failed on our cabinet" >&2; exit 1; }
  ours=$(stat -c %s "$work/ours.cab")
  gcabs=$(stat -c %s "$work/gcab.cab")
  awk -v l="$1" -v b="$bytes" -v o="$ours" -v g="$gcabs" -v ta="$all" -v t1="$one" -v tg="$tg" \
    -v ra="$rall" -v r1="$rone" -v sp="$spread" \
    'BEGIN { printf "| %s | %.1f MB | %d | %d | %.3f | %.2f | %.2f | %.2f | %.3f (%s) | %.3f |\n", l, b / 1e6, o, g, o / g, ta, t1, tg, ra, sp, r1 }'
  rm -f "$work/ours.cab" "$work/ours-all.cab" "$work/gcab.cab"
}

echo "cores in the affinity: $(nproc); medians of $runs runs; the ratios are medians of each run's ratio (their range in brackets)"
echo
echo "| input | bytes in | ours (bytes) | gcab -z (bytes) | size ours/gcab (goal <= 0.95) | ours, all cores (s) | ours, one core (s) | gcab (s) | time ours all/gcab (goal <= 0.35) | time ours one/gcab |"
echo "|---|---|---|---|---|---|---|---|---|---|"
measure "mixed, $(ls "$work/mixed" | wc -l) files" "$work/mixed"
measure "10,000 small files" "$work/small"
measure "large libraries, $(ls "$work/large" | wc -l) files" "$work/large"
echo
echo "load: $(uptime)"
