#!/usr/bin/env bash
# check_jar.sh BUILD DATADIR DATA JAVA JAR JAVAC: a JVM with only the installed jar on
# its class path and no library path loads the library the jar carries,
# extracted once into a private folder of the user's cache; later JVMs reuse
# the copy, and a broken copy is replaced, not loaded.
set -uo pipefail
build=$1 datadir=$2 data=$3 java=$4 jartool=$5 javac=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "$0")/scratch.sh"
# The jar's folder for the machine the build is for.
machine=${VORN_NATIVE_FOLDER:-linux-x86_64}

cmake --install "$build" --prefix "$work/prefix" >/dev/null || exit 1
jar=$work/prefix/$datadir/java/VornNative.jar
mkdir "$work/empty" "$work/home"
cache=$work/cache
natives=org/vornnative/native/$machine

# use CACHE [JAVA OPTION...] -- GIF...: runs UseJar; output in $work/out, $work/err.
# The first run starts it from its source with nothing but the jar on the class
# path; later ones, to start faster, from its class compiled once beside.
program=("$here/UseJar.java")
classPath=$jar
use() {
  local cacheDir=$1 options=()
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  env HOME="$work/home" XDG_CACHE_HOME="$cacheDir" "$java" -Djava.library.path="$work/empty" "${options[@]}" \
    -cp "$classPath" "${program[@]}" "$@" >"$work/out" 2>"$work/err"
}
gif() { cp "$data/gif/tiny-5x3.gif" "$work/$1.gif"; echo "$work/$1.gif"; }
entryDigest() { unzip -p "$jar" "$natives/$1" | sha256sum | cut -d' ' -f1; }
fileDigest() { sha256sum "$1" | cut -d' ' -f1; }
converted() {  # NAME: the run converted its GIF with the library in $folder
  grep -qx 'result 1' "$work/out" && grep -qx 'transparent ok' "$work/out" ||
    problem "$1: the GIF was not converted: $(cat "$work/out" "$work/err")"
  grep -qx "library $folder/libVornNative.so" "$work/out" ||
    problem "$1: the library came from elsewhere: $(grep library "$work/out")"
}
intact() {  # NAME: the extracted copies hold the jar's bytes again
  local name
  for name in libVornNative.so libCABINET.so; do
    [ "$(fileDigest "$folder/$name")" = "$(entryDigest "$name")" ] || problem "$1: $name differs from the jar's"
  done
}

# The jar's list of digests matches what it carries.
listed=$(unzip -p "$jar" "$natives"/files)
for name in libVornNative.so libCABINET.so; do
  grep -qx "$(entryDigest "$name")  $name" <<<"$listed" || problem "the jar's list lacks the digest of $name: $listed"
done
[ "$(head -1 <<<"$listed" | cut -d' ' -f3)" = libVornNative.so ] || problem "the list does not start with the library"

# First JVM: extracts into a folder named after the contents, owner-only.
use "$cache" -- "$(gif first)" || problem "first JVM failed: $(cat "$work/err")"
folder=$(find "$cache/vornnative" -mindepth 1 -maxdepth 1 -type d)
[[ "$(basename "$folder")" =~ ^[0-9a-f]{16}$ ]] || problem "extracted into '$folder', not a folder named by a digest"
converted "first JVM"
intact "first JVM"
for f in "$cache/vornnative" "$folder"; do
  [ "$(stat -c %a "$f")" = 700 ] || problem "$f has mode $(stat -c %a "$f"), not 700"
done
[ "$(stat -c %a "$folder/libVornNative.so")" = 500 ] || problem "the library copy is not owner-only read"
[ "$(ls -A "$folder" | sort | tr '\n' ' ')" = ".lock libCABINET.so libVornNative.so " ] ||
  problem "the folder holds more than the libraries and the lock: $(ls -A "$folder")"
[ "$(stat -c %a "$folder/.lock")" = 600 ] || problem "the lock file is not owner-only"

"$javac" -d "$work/classes" -cp "$jar" "$here/UseJar.java" || problem "UseJar does not compile"
program=(UseJar)
classPath=$jar:$work/classes

# Second JVM: the same copy, not written again.
inode=$(stat -c %i "$folder/libVornNative.so")
use "$cache" -- "$(gif second)" || problem "second JVM failed: $(cat "$work/err")"
converted "second JVM"
[ "$(stat -c %i "$folder/libVornNative.so")" = "$inode" ] || problem "the second JVM extracted the library again"

# A copy with bytes added still loads; it must be replaced, not loaded. A
# truncated cabinet library beside it is replaced too, and a folder opened
# to others is closed again.
chmod u+w "$folder/libVornNative.so" "$folder/libCABINET.so"
printf 'not from the jar' >>"$folder/libVornNative.so"
: >"$folder/libCABINET.so"
chmod 755 "$folder"
use "$cache" -- "$(gif third)" || problem "JVM after the damage failed: $(cat "$work/err")"
converted "after the damage"
intact "after the damage"
[ "$(stat -c %a "$folder")" = 700 ] || problem "the folder opened to others was not closed again"

# Two JVMs extracting at once into a fresh cache both succeed.
(use "$work/race" -- "$(gif race1)" && cp "$work/out" "$work/race1.out") & one=$!
env HOME="$work/home" XDG_CACHE_HOME="$work/race" "$java" -Djava.library.path="$work/empty" \
  -cp "$jar:$work/classes" UseJar "$(gif race2)" >"$work/race2.out" 2>&1 || problem "a racing JVM failed: $(cat "$work/race2.out")"
wait $one || problem "the other racing JVM failed"
grep -qx 'transparent ok' "$work/race2.out" || problem "a racing JVM did not convert: $(cat "$work/race2.out")"

# A caller of the library sees no traces: a missing file just gives 0.
use "$cache" -- "$work/missing.gif"
grep -qx 'result 0' "$work/out" || problem "a missing GIF did not give 0: $(cat "$work/out")"
[ ! -s "$work/err" ] || problem "the JVM's standard error got: $(cat "$work/err")"

# A file named by the property is loaded, and nothing is extracted.
lib=$(find "$work/prefix" -name libVornNative.so | head -1)
folder=$(dirname "$lib")
use "$work/unused" -Dvornnative.library="$lib" -- "$(gif named)" || problem "the named library failed: $(cat "$work/err")"
converted "named library"
[ ! -e "$work/unused" ] || problem "the named library was loaded, but the jar's was extracted too"

# A named file that is missing: the error says what was tried.
use "$work/unused" -Dvornnative.library="$work/nothing.so" -- "$(gif nothing)"
grep -q "cannot load the native library libVornNative.so; tried vornnative.library \"$work/nothing.so\"" "$work/err" ||
  problem "a missing named library is not reported: $(cat "$work/err")"

# A jar whose library does not match its own list (a damaged download): the
# copy is refused before it is placed, and the error says so.
mkdir -p "$work/damaged/$natives"
unzip -p "$jar" "$natives"/libVornNative.so >"$work/damaged/$natives/libVornNative.so"
printf 'not from the build' >>"$work/damaged/$natives/libVornNative.so"
cp "$jar" "$work/damaged.jar"
(cd "$work/damaged" && "$jartool" uf "$work/damaged.jar" "$natives"/libVornNative.so) ||
  problem "cannot make the damaged jar"
env HOME="$work/home" XDG_CACHE_HOME="$work/damaged-cache" "$java" -Djava.library.path="$work/empty" \
  -cp "$work/damaged.jar:$work/classes" UseJar "$(gif damaged)" >"$work/out" 2>"$work/err"
grep -q "the jar's $natives/libVornNative.so does not match its digest" "$work/err" ||
  problem "a jar with a damaged library is not refused: $(cat "$work/out" "$work/err")"
left=$(find "$work/damaged-cache" -type f ! -name .lock)
[ -z "$left" ] || problem "the damaged library was left in the cache: $left"

# The cabinet library is bound to the copy loaded from the checked folder:
# bytes put in its place afterwards are never loaded.
use "$cache" -- --swap "$folder/libCABINET.so" "$work" "$(gif swap)"
grep -qx 'cabinet 1' "$work/out" || problem "after the swap the cabinet failed: $(cat "$work/out" "$work/err")"
cabextract -t "$work/swap.cab" >/dev/null 2>&1 || problem "the cabinet made after the swap does not read"

# Every folder above the cache is the user's or root's and closed to other
# users' writing; a sticky folder all may write to only above one of ours.
mkdir -p "$work/sticky/mine" "$work/open"
chmod 1777 "$work/sticky"
chmod 777 "$work/open"
use "$work/sticky/mine/cache" -- "$(gif sticky)" || problem "a cache below a sticky folder failed: $(cat "$work/err")"
grep -qx 'transparent ok' "$work/out" || problem "a cache below a sticky folder was refused: $(cat "$work/out" "$work/err")"
use "$work/open/cache" -- "$(gif open)"
grep -q "$work/open may be changed by other users" "$work/err" ||
  problem "a cache below a folder all may write to is not refused: $(cat "$work/out" "$work/err")"
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  # Another user's folder above the cache, made first: refused, whatever
  # this user owns below it.
  mkdir -p "$work/theirs/cache"
  chown nobody "$work/theirs"
  use "$work/theirs/cache" -- "$(gif theirs)"
  grep -q "$work/theirs belongs to nobody" "$work/err" ||
    problem "a cache below another user's folder is not refused: $(cat "$work/out" "$work/err")"
else
  echo "SKIP: a folder of another user needs root and the user nobody"
fi

# A cache folder that belongs to someone else is refused, and the error says so.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  mkdir -p "$work/foreign/vornnative"
  chown nobody "$work/foreign/vornnative"
  chmod 700 "$work/foreign/vornnative"
  use "$work/foreign" -- "$(gif foreign)"
  grep -q "belongs to nobody" "$work/err" || problem "a foreign cache folder is not refused: $(cat "$work/out" "$work/err")"
fi
exit $fail
