#!/usr/bin/env bash
# check_debian.sh SOURCE VERSION DATA JAVA: the Debian packages of debian/,
# built by scripts/build-deb.sh (or taken from the folder VORN_DEBS names,
# where a CI step built them), hold what each should, with fields that fit;
# installed into a dpkg root of their own, the installed vorn works from it
# and a JVM with only the installed jar and the installed JNI folder makes a
# real call; removed, they leave that root as it was. The machine's own dpkg
# database is never touched. VORN_DEB_ARCH=arm64 (with VORN_DEBS) checks
# cross-built packages: their programs run under qemu, and no JVM runs.
# VORN_DEBS_OTHER: see Multi-Arch below.
set -uo pipefail
source=$1 version=$2 data=$3 java=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch.sh"

for tool in dpkg dpkg-deb dpkg-architecture; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (Debian package dpkg, dpkg-dev)"; exit 77; }
done
host_arch=$(dpkg --print-architecture)
arch=${VORN_DEB_ARCH:-$host_arch}
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
jni=usr/lib/$multiarch/jni
emulator=()
if [ "$arch" != "$host_arch" ]; then
  [ -n "${VORN_DEBS:-}" ] || { echo "SKIP: packages for $arch are checked when VORN_DEBS names them"; exit 77; }
  # No -L: qemu's -L with the cross tree hangs programs that fork.
  qemu=qemu-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
  command -v "$qemu" >/dev/null || { echo "SKIP: $qemu is not installed (Debian package qemu-user)"; exit 77; }
  emulator=("$qemu")
fi

if [ -n "${VORN_DEBS:-}" ]; then
  debs=$VORN_DEBS
else
  command -v dpkg-buildpackage >/dev/null ||
    { echo "SKIP: dpkg-buildpackage is not installed (Debian package dpkg-dev) and VORN_DEBS names no packages"; exit 77; }
  # The tests have run on this build already: the package's own are left out.
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} nocheck" "$source/scripts/build-deb.sh" "$work/out" -Pnocheck \
    >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; echo "FAIL: the packages did not build"; exit 1; }
  debs=$work/out
fi

declare -A deb
for name in libvornnative-jni:$arch libvornnative-java:all vorn:$arch; do
  deb[${name%:*}]=$debs/${name%:*}_${version}_${name#*:}.deb
  [ -f "${deb[${name%:*}]}" ] || { echo "FAIL: no ${deb[${name%:*}]}; there: $(ls "$debs")"; exit 1; }
done

# Each package's files, and nothing else (the folders aside).
declare -A files=(
  [libvornnative-jni]="./$jni/libCABINET.so ./$jni/libVornNative.so
    ./usr/share/doc/libvornnative-jni/changelog.gz ./usr/share/doc/libvornnative-jni/copyright"
  [libvornnative-java]="./usr/share/java/vornnative-$version.jar ./usr/share/java/vornnative.jar
    ./usr/share/doc/libvornnative-java/changelog.gz ./usr/share/doc/libvornnative-java/copyright"
  [vorn]="./usr/bin/vorn ./usr/share/man/man1/vorn.1.gz
    ./usr/share/doc/vorn/changelog.gz ./usr/share/doc/vorn/copyright"
)
for p in "${!deb[@]}"; do
  expected=$(tr ' ' '\n' <<<"${files[$p]}" | sed '/^$/d; s/^ *//' | sort)
  actual=$(dpkg-deb -c "${deb[$p]}" | awk '$1 !~ /^d/ {print $6}' | sort)
  [ "$actual" = "$expected" ] || problem "$p's files differ (< expected, > actual):
$(diff <(echo "$expected") <(echo "$actual"))"
done
link=$(dpkg-deb -c "${deb[libvornnative-java]}" | awk '$6 == "./usr/share/java/vornnative.jar" {print $1, $8}')
[ "$link" = "lrwxrwxrwx vornnative-$version.jar" ] || problem "vornnative.jar is not a link to vornnative-$version.jar: $link"

# Fields: the changelog's version is the build's, each package where it belongs.
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
# PACKAGE FIELD VALUE: the field is VALUE exactly.
is() { [ "$(field "$1" "$2")" = "$3" ] || problem "$1's $2 is '$(field "$1" "$2")', not '$3'"; }
# PACKAGE FIELD RELATION: RELATION is one of the field's comma-separated items.
has() { sed 's/, */\n/g' <<<"$(field "$1" "$2")" | grep -qxF "$3" || problem "$1's $2 lacks '$3': $(field "$1" "$2")"; }
for p in "${!deb[@]}"; do
  is "$p" Package "$p"
  is "$p" Version "$version"
  is "$p" Source vornnative
  [[ "$(field "$p" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "$p's Maintainer: '$(field "$p" Maintainer)'"
  [ -n "$(field "$p" Description)" ] || problem "$p has no Description"
done
is libvornnative-jni Architecture "$arch"
is libvornnative-jni Multi-Arch same
is libvornnative-java Architecture all
is vorn Architecture "$arch"
has libvornnative-java Depends "libvornnative-jni (>= $version)"
# vorn loads the cabinet library of the JNI package: the same build.
has vorn Depends "libvornnative-jni (= $version)"

# Depends of each package with programs or libraries: worked out here on its
# own, the package of every shared library they need that the packages do
# not hold themselves.
for p in libvornnative-jni vorn; do
  dpkg-deb -x "${deb[$p]}" "$work/tree"
done
for p in libvornnative-jni vorn; do
  case $p in vorn) elf=("$work/tree/usr/bin/vorn") ;; *) elf=("$work/tree/$jni"/*.so) ;; esac
  needed=$(for f in "${elf[@]}"; do objdump -p "$f" | awk '$1 == "NEEDED" {print $2}'; done | sort -u)
  [ -n "$needed" ] || problem "$p: no NEEDED entries found"
  for lib in $needed; do
    [ -e "$work/tree/$jni/$lib" ] && continue
    path=
    for dir in /lib/$multiarch /usr/lib/$multiarch /lib /usr/lib; do
      [ -e "$dir/$lib" ] && { path=$dir/$lib; break; }
    done
    [ -n "$path" ] || { problem "cannot find $lib on this machine"; continue; }
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || { problem "no package owns $path"; continue; }
    sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$(field $p Depends)" | grep -qFx "$owner" ||
      problem "$p's Depends lacks $owner (for $lib): $(field $p Depends)"
  done
done

# Installed into a root of their own: by dpkg as root, unpacked otherwise.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
snapshot() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort) }
before=$(snapshot)
host=$(md5sum /var/lib/dpkg/status)
dpkg=(dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-script-chrootless --force-depends)
use_dpkg=0
if [ "$(id -u)" = 0 ]; then
  use_dpkg=1
  if [ "$arch" != "$host_arch" ]; then "${dpkg[@]}" --add-architecture "$arch" || problem "dpkg --add-architecture failed"; fi
  "${dpkg[@]}" -i "${deb[@]}" >"$work/dpkg-i.log" 2>&1 || problem "dpkg -i failed: $(cat "$work/dpkg-i.log")"
  for p in "${!deb[@]}"; do
    status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2>&1)
    [ "$status" = "install ok installed" ] || problem "$p is '$status' in the root"
  done
else
  echo "SKIP: installing with dpkg --root (needs root here); the packages are unpacked with dpkg-deb -x instead"
  for p in "${!deb[@]}"; do dpkg-deb -x "${deb[$p]}" "$root"; done
fi
for p in "${!deb[@]}"; do
  for f in ${files[$p]}; do [ -e "$root/$f" ] || problem "$f is not in the root"; done
done

# The installed vorn, with the root's library folder and nothing from the host's
# library path: its version, and its demo, whose cabinet needs the root's
# cabinet library.
vorn=$root/usr/bin/vorn
run() { env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
vorn=("${emulator[@]}" "$vorn")
out=$(run "${vorn[@]}" --version 2>&1) || problem "the installed vorn failed: $out"
[ "$out" = "vorn $version (native interface 131072)" ] || problem "the installed vorn said '$out'"
(cd "$work" && run LD_DEBUG=libs "${vorn[@]}" demo "$work/demo") >"$work/demo.log" 2>&1 ||
  problem "the installed vorn demo failed: $(grep -v '^ *[0-9]*:' "$work/demo.log")"
for made in sample.gif sample.jpg sample.au sample.cab; do
  [ -s "$work/demo/$made" ] || problem "the installed vorn demo made no $made"
done
resolved=$(sed -n 's/.*trying file=\(.*libCABINET\.so\)$/\1/p' "$work/demo.log" | head -n1)
[ "$(readlink -f "$resolved")" = "$(readlink -f "$root/$jni/libCABINET.so")" ] ||
  problem "the installed vorn took libCABINET.so from '$resolved', not from the root"
if command -v cabextract >/dev/null; then
  cabextract -t "$work/demo/sample.cab" >"$work/cab.log" 2>&1 || problem "the demo's cabinet: $(cat "$work/cab.log")"
fi

if [ "$arch" != "$host_arch" ]; then
  echo "SKIP: a JVM on the installed jar: this machine's JVM cannot load $arch libraries"
else
# A JVM with the installed jar and the root's JNI folder alone: the jar carries
# no library, so the one it loads is the root's; makeTransparent gives the
# installed vorn's bytes, and nothing is extracted anywhere.
listing=$(unzip -Z1 "$root/usr/share/java/vornnative.jar")
grep -q '\.class$' <<<"$listing" || problem "the installed jar holds no classes: $listing"
if grep -vE '\.class$|^META-INF/(MANIFEST\.MF)?$|/$' <<<"$listing"; then problem "the jar carries more than classes"; fi
# The module for Java 9 on, as in the jar that carries its libraries.
grep -qx 'META-INF/versions/9/module-info.class' <<<"$listing" || problem "the installed jar lacks the module org.vornnative"
mkdir "$work/home" "$work/cache"
cp "$data/gif/tiny-5x3.gif" "$work/jvm.gif"
cp "$data/gif/tiny-5x3.gif" "$work/cli.gif"
env HOME="$work/home" XDG_CACHE_HOME="$work/cache" LD_LIBRARY_PATH= "$java" -Djava.library.path="$root/$jni" \
  -cp "$root/usr/share/java/vornnative.jar" "$here/UseJar.java" "$work/jvm.gif" >"$work/jvm.out" 2>"$work/jvm.err" ||
  problem "the JVM failed: $(cat "$work/jvm.out" "$work/jvm.err")"
grep -qx 'result 1' "$work/jvm.out" && grep -qx 'transparent ok' "$work/jvm.out" ||
  problem "the JVM did not convert its GIF: $(cat "$work/jvm.out" "$work/jvm.err")"
grep -qx "library $(readlink -f "$root/$jni")/libVornNative.so" "$work/jvm.out" ||
  problem "the JVM's library came from elsewhere: $(grep library "$work/jvm.out")"
run "${vorn[@]}" make-transparent "$work/cli.gif" || problem "the installed vorn make-transparent failed"
cmp -s "$work/jvm.gif" "$work/cli.gif" || problem "the JVM and the installed vorn made different GIFs"
[ -z "$(ls -A "$work/cache")" ] || problem "the JVM extracted files: $(find "$work/cache")"

# Installed for real, the jar needs no -Djava.library.path: the JVM looks in
# the package's JNI folder by default.
"$java" -XshowSettings:properties -version 2>&1 | grep -qE "^ *(java\.library\.path = )?/$jni\$" ||
  problem "this JVM's default java.library.path lacks /$jni"
fi

if [ $use_dpkg = 1 ]; then
  "${dpkg[@]}" -r "${!deb[@]}" >"$work/dpkg-r.log" 2>&1 || problem "dpkg -r failed: $(cat "$work/dpkg-r.log")"
  after=$(snapshot)
  [ "$before" = "$after" ] || problem "dpkg -r left the root changed:
$(diff <(echo "$before") <(echo "$after"))"
  for p in "${!deb[@]}"; do
    status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in ""|*not-installed*) ;; *) problem "after dpkg -r $p is '$status'" ;; esac
  done
fi
# Multi-Arch: same: the JNI package built for another architecture, in the
# folder VORN_DEBS_OTHER names, installs beside this one.
if [ -n "${VORN_DEBS_OTHER:-}" ]; then
  other=$(ls "$VORN_DEBS_OTHER"/libvornnative-jni_"${version}"_*.deb 2>/dev/null | grep -v "_$arch\.deb\$" | head -n1)
  if [ -z "$other" ]; then
    problem "VORN_DEBS_OTHER holds no libvornnative-jni of another architecture"
  elif [ $use_dpkg = 0 ]; then
    echo "SKIP: libvornnative-jni of two architectures side by side (dpkg --root needs root here)"
  else
    both=$work/both
    mkdir -p "$both/var/lib/dpkg/info" "$both/var/lib/dpkg/updates" "$both/var/lib/dpkg/triggers"
    : >"$both/var/lib/dpkg/status"
    twice=(dpkg --root="$both" --log="$work/both.log" --force-not-root --force-script-chrootless --force-depends)
    other_arch=$(dpkg-deb -f "$other" Architecture)
    for a in "$arch" "$other_arch"; do
      [ "$a" = "$host_arch" ] || "${twice[@]}" --add-architecture "$a"
    done
    "${twice[@]}" -i "${deb[libvornnative-jni]}" "$other" >"$work/both-i.log" 2>&1 ||
      problem "libvornnative-jni for $arch and $other_arch do not install side by side: $(cat "$work/both-i.log")"
    for a in "$arch" "$other_arch"; do
      status=$(dpkg-query --admindir="$both/var/lib/dpkg" -W -f='${Status}' "libvornnative-jni:$a" 2>&1)
      [ "$status" = "install ok installed" ] || problem "libvornnative-jni:$a beside the other is '$status'"
    done
  fi
fi

[ "$(md5sum /var/lib/dpkg/status)" = "$host" ] || problem "the machine's dpkg database changed"
exit $fail
