#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS: runs every fuzz target for SECONDS on a copy of its
# seeds; fails when any target finds a crash, a leak or undefined behaviour.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../tests/data
status=0

# The seeds of a target: its own folder in seeds/, and the test fixtures of
# the format it reads, hostile ones included.
seed_folders() {
  case $1 in
    gif_read) echo "$data/gif" "$data/gif/hostile" "$data/gif-suite" ;;
    wav2au) echo "$here/seeds/wav2au" "$data/wav" "$data/wav/hostile" ;;
    *) echo "$here/seeds/$1" ;;
  esac
}

# The memory a target may use: the GIF reader takes any screen the format
# can declare, whose pixel block is up to 2^31 - 1 bytes and the heap's
# header with them.
limits() {
  case $1 in
    gif_read) echo "-rss_limit_mb=3072 -malloc_limit_mb=2049" ;;
    *) echo "-rss_limit_mb=2048" ;;
  esac
}

for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  stem=${name#fuzz_}
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  for folder in $(seed_folders "$stem"); do
    [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f ! -name MANIFEST ! -name LICENSE -exec cp -t "$work/corpus/" {} +
  done
  echo "-- $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -timeout=10 $(limits "$stem") \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 corpus >"$work/log" 2>&1); then
    echo "$name: FAILED"; tail -40 "$work/log"; status=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' "$work/log" | tail -3 || true
  fi
  rm -rf "$work"
done
exit $status
