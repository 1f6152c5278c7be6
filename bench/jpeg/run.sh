#!/usr/bin/env bash
# VornNative_saveJPEG on 4096 x 4096 pictures made with ImageMagick: in
# process against bare libjpeg-turbo, from a JVM against the same floor, and
# the heap peak of one call; then vorn save-jpeg of a 4000 x 3000 PPM as a
# whole process against cjpeg -quality 90, with peak resident memory.
# Builds nothing: takes the build folder.
set -euo pipefail
build=${1:?usage: bench/jpeg/run.sh BUILD_DIR}
bench="$build/bench/jpeg"
for f in "$bench/bench_jpeg" "$bench/bench_jpeg_memory" "$bench/bench_ppm_save" "$bench/JpegBench.jar" "$build/vorn"; do
  [ -e "$f" ] || { echo "bench/jpeg: build $build with -DVORN_BENCH=ON first ($f is missing)" >&2; exit 1; }
done
command -v cjpeg >/dev/null || { echo "bench/jpeg: cjpeg is missing (scripts/setup.sh installs it)" >&2; exit 1; }
scratch=$(mktemp -d /tmp/vorn-bench-jpeg-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

convert rose: -resize 4096x4096! -depth 8 "ppm:$scratch/rose.ppm"
convert -seed 1 -size 4096x4096 plasma:fractal -depth 8 "ppm:$scratch/plasma.ppm"
# A camera's grain: the detail that a real photograph of this size has and
# the smooth enlargements lack.
convert -seed 1 rose: -resize 4096x4096! -attenuate 0.5 +noise Gaussian -depth 8 "ppm:$scratch/grain.ppm"

echo "### JPEG: VornNative_saveJPEG against libjpeg-turbo"
echo "load before: $(uptime)"
nice "$bench/bench_jpeg" --pictures="$scratch" --benchmark_enable_random_interleaving=true --benchmark_color=false \
  --benchmark_out=/dev/null 2>/dev/null >"$scratch/inprocess.txt"
sed -n '/^| picture/,/^$/p' "$scratch/inprocess.txt" | grep '^|'
echo
nice java -Djava.library.path="$build" -cp "$build/VornNative.jar:$bench/JpegBench.jar" JpegBench "$scratch" \
  rose "$scratch/rose.ppm" plasma "$scratch/plasma.ppm" grain "$scratch/grain.ppm" >"$scratch/jvm.txt"
echo "| picture, from the JVM | VornNative.saveJPEG ms (wall / cpu) | libjpeg-turbo floor ms (wall / cpu) | ratio (wall / cpu) | goal |"
echo "|---|---|---|---|---|"
awk '$1 == "floor" { fw[$2] = $3; fc[$2] = $4 } $1 == "jvm" { jw[$2] = $3; jc[$2] = $4; order[++n] = $2 }
     END { for (i = 1; i <= n; ++i) { p = order[i]
             printf "| %s 4096x4096 | %.1f / %.1f | %.1f / %.1f | %.3f / %.3f | within 1.2 |\n",
                    p, jw[p], jc[p], fw[p], fc[p], jw[p] / fw[p], jc[p] / fc[p] } }' \
  "$scratch/inprocess.txt" "$scratch/jvm.txt"
echo
# The collector waits while the library holds the array: an allocating
# thread's longest stall with no save running, and during three saves.
nice java -Xmx2g -Djava.library.path="$build" -cp "$build/VornNative.jar:$bench/JpegBench.jar" JpegStall "$scratch" 8000 \
  >"$scratch/stall.txt"
echo "| an allocating thread beside VornNative.saveJPEG of 8000x8000 | longest stall, no save | longest stall, during saves |"
echo "|---|---|---|"
awk '$1 == "stall" { printf "| %s | %.1f ms | %.1f ms |\n", $2, $3, $4 }' "$scratch/stall.txt"
echo
nice "$bench/bench_jpeg_memory"
echo

# Whole process: the PPM is in the page cache for both; wall and processor
# (user + system) times are the medians of interleaved runs.
convert -seed 1 rose: -resize 4000x3000! -attenuate 0.5 +noise Gaussian -depth 8 "ppm:$scratch/photo.ppm"
cat "$scratch/photo.ppm" >/dev/null
runs=9
TIMEFORMAT='%3R %3U %3S'
for ((i = 0; i < runs; ++i)); do
  { time nice "$build/vorn" save-jpeg "$scratch/photo.ppm" "$scratch/vorn.jpg"; } 2>>"$scratch/vorn.times"
  { time nice cjpeg -quality 90 -outfile "$scratch/cjpeg.jpg" "$scratch/photo.ppm"; } 2>>"$scratch/cjpeg.times"
  { time nice "$bench/bench_ppm_save" --small-pages "$scratch/photo.ppm" "$scratch/small.jpg"; } 2>>"$scratch/small.times"
done
# "WALL CPU" in milliseconds, each the median of its column.
medians() {
  awk '{ print $1 * 1000 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%d ", v[int((NR + 1) / 2)] }'
  awk '{ print ($2 + $3) * 1000 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%d\n", v[int((NR + 1) / 2)] }'
}
read -r vorn_ms vorn_cpu < <(medians "$scratch/vorn.times")
read -r cjpeg_ms cjpeg_cpu < <(medians "$scratch/cjpeg.times")
read -r small_ms small_cpu < <(medians "$scratch/small.times")
cmp -s "$scratch/vorn.jpg" "$scratch/cjpeg.jpg" && same=yes || same=no
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
vorn_kb=$(rss "$build/vorn" save-jpeg "$scratch/photo.ppm" "$scratch/vorn.jpg")
cjpeg_kb=$(rss cjpeg -quality 90 -outfile "$scratch/cjpeg.jpg" "$scratch/photo.ppm")
file_kb=$(( $(stat -c %s "$scratch/photo.ppm") / 1024 ))
array_kb=$(( 4000 * 3000 * 4 / 1024 ))
echo "| whole process, 4000x3000 PPM | ms (wall / cpu) | cjpeg -quality 90 ms (wall / cpu) | ratio (wall / cpu) | goal |"
echo "|---|---|---|---|---|"
awk -v v="$vorn_ms" -v vc="$vorn_cpu" -v c="$cjpeg_ms" -v cc="$cjpeg_cpu" -v s="$small_ms" -v sc="$small_cpu" 'BEGIN {
  printf "| vorn save-jpeg (array on huge pages) | %d / %d | %d / %d | %.3f / %.3f | within 1.5 |\n", v, vc, c, cc, v / c, vc / cc
  printf "| the same, array on small pages | %d / %d | %d / %d | %.3f / %.3f | |\n", s, sc, c, cc, s / c, sc / cc }'
echo "files identical to cjpeg's: $same"
echo
echo "| peak resident memory | KB | budget KB (array + file + 4096) |"
echo "|---|---|---|"
echo "| vorn save-jpeg | $vorn_kb | $((array_kb + file_kb + 4096)) |"
echo "| cjpeg -quality 90 | $cjpeg_kb | |"
echo "load after: $(uptime)"
