#!/usr/bin/env bash
# check_jar_cache.sh JAR CLASSES JAVA JAVAC JARTOOL: the jar's cache between
# JVMs. JVMs of two versions starting at once into one empty cache all load,
# round after round; a version folder no running JVM holds is removed when
# another version starts, one that a running JVM holds survives, and links,
# another user's folders and names that are no version are left alone; a jar
# merged with another library's bare native/ folder still loads ours. Then
# the loader's decisions one by one (LoaderCheck): musl, a rename that fails
# over a copy in place, the sweep. VORN_RACE_ROUNDS sets the rounds (10).
set -uo pipefail
jar=$1 classes=$2 java=$3 javac=$4 jartool=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch.sh"
natives=org/vornnative/native/linux-$(uname -m)
mkdir "$work/empty" "$work/home" "$work/classes" "$work/check"

"$javac" -d "$work/classes" -cp "$jar" "$here/JarCache.java" || { echo "JarCache does not compile"; exit 1; }
"$javac" -d "$work/check" -cp "$classes" "$here/LoaderCheck.java" || { echo "LoaderCheck does not compile"; exit 1; }

# A second version of the jar: the same libraries, a list that differs by a
# blank line (which the loader skips), so its folder has another name.
mkdir -p "$work/v2/$natives"
cp "$jar" "$work/v2.jar"
{ unzip -p "$jar" "$natives/files"; echo; } >"$work/v2/$natives/files"
(cd "$work/v2" && "$jartool" uf "$work/v2.jar" "$natives/files") || { echo "cannot make the second jar"; exit 1; }
folderOf() {  # JAR: the cache folder's name for the jar
  unzip -p "$1" "$natives/files" | sha256sum | cut -c1-16
}
v1=$(folderOf "$jar") v2=$(folderOf "$work/v2.jar")
[ "$v1" != "$v2" ] || { echo "the two jars share a folder"; exit 1; }

# run CACHE JAR OUT MODE [ARG]: a JVM with that jar alone and that cache.
run() {
  local cache=$1 jarFile=$2 out=$3
  shift 3
  env HOME="$work/home" XDG_CACHE_HOME="$cache" "$java" -Xshare:auto -XX:TieredStopAtLevel=1 \
    -Djava.library.path="$work/empty" -cp "$jarFile:$work/classes" JarCache "$@" >"$out" 2>&1
}
loadedFrom() {  # OUT CACHE FOLDER NAME: the run loaded the library from that folder
  grep -qx "loaded $2/vornnative/$3/libVornNative.so" "$1" || problem "$4: $(cat "$1")"
}

# Races: three JVMs, two of one version and one of the other, released at
# once into an empty cache; each loads from its own version's folder.
rounds=${VORN_RACE_ROUNDS:-10}
for round in $(seq "$rounds"); do
  cache=$work/race$round
  pids=()
  for who in a:$jar b:$jar c:$work/v2.jar; do
    run "$cache" "${who#*:}" "$work/race.${who%%:*}" race "$work/go$round" & pids+=($!)
  done
  sleep 0.5
  touch "$work/go$round"
  for pid in "${pids[@]}"; do wait "$pid"; done
  loadedFrom "$work/race.a" "$cache" "$v1" "round $round, first JVM of one version"
  loadedFrom "$work/race.b" "$cache" "$v1" "round $round, second JVM of one version"
  loadedFrom "$work/race.c" "$cache" "$v2" "round $round, the JVM of the other version"
  left=$(find "$cache" -name '.part-*')
  [ -z "$left" ] || problem "round $round left parts: $left"
  rm -rf "$cache"
done
[ "$fail" = 0 ] && echo "$rounds rounds of three JVMs racing into an empty cache: all loaded"

# Sweeping. A JVM of the second version keeps running, holding its folder.
cache=$work/sweep
run "$cache" "$work/v2.jar" "$work/held.out" hold "$work/stop" & holder=$!
for _ in $(seq 600); do grep -q '^loaded' "$work/held.out" 2>/dev/null && break; sleep 0.1; done
loadedFrom "$work/held.out" "$cache" "$v2" "the holding JVM"
root=$cache/vornnative
mkdir -m 700 "$root/00000000000000aa" "$root/00000000000000bb" "$root/not-a-version" "$work/elsewhere"
echo old >"$root/00000000000000aa/libVornNative.so"   # an older loader's: no lock file
echo old >"$root/00000000000000bb/libVornNative.so"
: >"$root/00000000000000bb/.lock"
echo mine >"$work/elsewhere/libVornNative.so"
ln -s "$work/elsewhere" "$root/00000000000000cc"
echo keep >"$root/not-a-version/libVornNative.so"
foreign=
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  foreign=$root/00000000000000dd
  mkdir -m 700 "$foreign"
  echo theirs >"$foreign/libVornNative.so"
  chown -R nobody "$foreign"
else
  echo "SKIP: a folder of another user needs root and the user nobody"
fi
run "$cache" "$jar" "$work/sweeper.out" load
loadedFrom "$work/sweeper.out" "$cache" "$v1" "the sweeping JVM"
for gone in 00000000000000aa 00000000000000bb; do
  [ ! -e "$root/$gone" ] || problem "the unused folder $gone was not removed: $(ls -la "$root/$gone")"
done
for kept in "$v2/libVornNative.so" "$v2/libCABINET.so" "$v2/.lock" not-a-version/libVornNative.so; do
  [ -e "$root/$kept" ] || problem "$kept was removed"
done
[ -L "$root/00000000000000cc" ] || problem "the link named like a version was removed"
[ "$(cat "$work/elsewhere/libVornNative.so" 2>/dev/null)" = mine ] || problem "the folder a link names was touched"
if [ -n "$foreign" ]; then
  [ "$(cat "$foreign/libVornNative.so" 2>/dev/null)" = theirs ] || problem "another user's folder was touched"
fi
touch "$work/stop"
wait "$holder" || problem "the holding JVM failed: $(cat "$work/held.out")"
# Nobody holds the second version now: the next start of the first removes it.
run "$cache" "$jar" "$work/after.out" load
loadedFrom "$work/after.out" "$cache" "$v1" "the JVM after the holder"
[ ! -e "$root/$v2" ] || problem "the folder of a JVM that has ended was not removed"
[ -e "$root/$v1/libVornNative.so" ] || problem "the folder in use was removed"

# A jar merged with another library's, which keeps its natives in a bare
# native/ folder at the root with the same names: ours still load, unmixed.
mkdir -p "$work/merged/native/linux-$(uname -m)"
printf 'another library' >"$work/merged/native/linux-$(uname -m)/libVornNative.so"
printf '%s  libVornNative.so\n' "$(printf 'another library' | sha256sum | cut -d' ' -f1)" \
  >"$work/merged/native/linux-$(uname -m)/files"
cp "$jar" "$work/merged.jar"
(cd "$work/merged" && "$jartool" uf "$work/merged.jar" native) || problem "cannot make the merged jar"
run "$work/merged-cache" "$work/merged.jar" "$work/merged.out" load
loadedFrom "$work/merged.out" "$work/merged-cache" "$v1" "the merged jar"

# The decisions one by one.
"$java" -cp "$classes:$work/check" org.vornnative.internal.LoaderCheck "$work/unit"
status=$?
case $status in
  0) ;;
  77) [ "$fail" = 0 ] && exit 77 ;;
  *) fail=1 ;;
esac
exit $fail
