#!/usr/bin/env bash
# check_jar_folders.sh MAKE_JAR JAR_TOOL CLASSES: the jar packer carries each
# machine's libraries in a folder of their own under org/vornnative/native/,
# the main library first in its list of digests, for the four platforms at
# once; the Windows folders hold VornNative.dll alone (never the test host's
# msjava.dll); a folder missing its library, a malformed or repeated pair
# stops it and leaves no jar.
set -uo pipefail
makeJar=$1 jarTool=$2 classes=$3
. "$(dirname "$0")/scratch.sh"
root=org/vornnative/native

# Stand-ins of the four builds' folders, each file's bytes its own.
for build in build build-arm64 build-win64 build-win32; do mkdir "$work/$build"; done
printf 'x86_64 library' >"$work/build/libVornNative.so"
printf 'x86_64 cabinet' >"$work/build/libCABINET.so"
printf 'aarch64 library' >"$work/build-arm64/libVornNative.so"
printf 'aarch64 cabinet' >"$work/build-arm64/libCABINET.so"
printf 'win64 library' >"$work/build-win64/VornNative.dll"
printf 'win32 library' >"$work/build-win32/VornNative.dll"
printf 'the test host stand-in' >"$work/build-win32/msjava.dll"
printf 'a program' >"$work/build-win32/vorn.exe"
mkdir "$work/nodll" "$work/nocab"
printf 'not a library' >"$work/nodll/readme.txt"
printf 'library without cabinet' >"$work/nocab/libVornNative.so"
four="linux-x86_64=$work/build;linux-aarch64=$work/build-arm64;windows-x86_64=$work/build-win64;windows-x86=$work/build-win32"

pack() {  # OUTPUT NATIVES
  rm -f "$1"
  cmake -DJAR_TOOL="$jarTool" -DCLASSES="$classes" -DOUTPUT="$1" -DSTAGE="$work/stage" -DVERSION=9.8.7 \
    -DNATIVES="$2" -P "$makeJar"
}

# Every folder of a jar: its list names exactly its files, each with its digest.
check_lists() {  # JAR
  local folder list entries name digest
  for folder in $(unzip -Z1 "$1" "$root/*/files" | sed "s|^$root/||; s|/files$||"); do
    list=$(unzip -p "$1" "$root/$folder/files")
    entries=$(unzip -Z1 "$1" "$root/$folder/*" | grep -v '/$' | grep -v '/files$' | sed 's|.*/||' | sort)
    [ "$(cut -d' ' -f3 <<<"$list" | sort)" = "$entries" ] || problem "$folder: the list ($list) is not the folder ($entries)"
    for name in $entries; do
      digest=$(unzip -p "$1" "$root/$folder/$name" | sha256sum | cut -d' ' -f1)
      grep -qx "$digest  $name" <<<"$list" || problem "$folder: no right digest for $name in: $list"
    done
  done
}

pack "$work/four.jar" "$four" >"$work/log" 2>&1 || problem "packing the four failed: $(cat "$work/log")"
check_lists "$work/four.jar"
expected="$root/linux-aarch64/files
$root/linux-aarch64/libCABINET.so
$root/linux-aarch64/libVornNative.so
$root/linux-x86_64/files
$root/linux-x86_64/libCABINET.so
$root/linux-x86_64/libVornNative.so
$root/windows-x86/VornNative.dll
$root/windows-x86/files
$root/windows-x86_64/VornNative.dll
$root/windows-x86_64/files"
carried=$(unzip -Z1 "$work/four.jar" "$root/*" | grep -v '/$' | LC_ALL=C sort)
[ "$carried" = "$(LC_ALL=C sort <<<"$expected")" ] || problem "the four-platform jar carries (< expected, > carried):
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$carried"))"
if unzip -Z1 "$work/four.jar" | grep -q '^native/'; then problem "a native folder at the jar's root"; fi
# Each folder carries its own build's bytes, not another's.
for pair in linux-x86_64/libVornNative.so:build/libVornNative.so linux-aarch64/libCABINET.so:build-arm64/libCABINET.so \
    windows-x86_64/VornNative.dll:build-win64/VornNative.dll windows-x86/VornNative.dll:build-win32/VornNative.dll; do
  cmp -s <(unzip -p "$work/four.jar" "$root/${pair%%:*}") "$work/${pair#*:}" || problem "${pair%%:*} is not ${pair#*:}"
done
for folder in linux-x86_64 linux-aarch64; do
  [ "$(unzip -p "$work/four.jar" "$root/$folder/files" | head -1 | cut -d' ' -f3)" = libVornNative.so ] ||
    problem "the $folder list does not start with libVornNative.so"
done
unzip -l "$work/four.jar" VornNative.class >/dev/null || problem "the class is not in the jar"
unzip -p "$work/four.jar" META-INF/MANIFEST.MF | grep -q '^Implementation-Version: 9.8.7' ||
  problem "the manifest does not carry the version"

# Classes for later Java versions stay, and the manifest says so; a jar
# without them does not claim any.
mkdir -p "$work/mr/META-INF/versions/9"
printf 'class for 9' >"$work/mr/META-INF/versions/9/Later.class"
cp "$classes" "$work/mr.jar"
(cd "$work/mr" && "$jarTool" uf "$work/mr.jar" META-INF/versions) || problem "cannot make a multi-release classes jar"
cmake -DJAR_TOOL="$jarTool" -DCLASSES="$work/mr.jar" -DOUTPUT="$work/mr-out.jar" -DSTAGE="$work/stage" -DVERSION=9.8.7 \
  -DNATIVES="linux-x86_64=$work/build" -P "$makeJar" >"$work/log" 2>&1 || problem "packing multi-release classes failed: $(cat "$work/log")"
[ "$(unzip -p "$work/mr-out.jar" META-INF/versions/9/Later.class 2>/dev/null)" = 'class for 9' ] ||
  problem "the classes for Java 9 were dropped"
unzip -p "$work/mr-out.jar" META-INF/MANIFEST.MF | grep -q '^Multi-Release: true' || problem "the manifest does not say Multi-Release"
if unzip -p "$work/four.jar" META-INF/MANIFEST.MF | grep -q '^Multi-Release'; then
  problem "a jar without later classes says Multi-Release"
fi

# One folder alone; and "|" standing for ";", as a build rule passes the list.
pack "$work/linux.jar" "linux-x86_64=$work/build" >"$work/log" 2>&1 || problem "packing one folder failed: $(cat "$work/log")"
[ "$(unzip -Z1 "$work/linux.jar" "$root/*" | grep -v '/$' | sed "s|^$root/||; s|/.*||" | sort -u)" = linux-x86_64 ] ||
  problem "one folder given, others carried: $(unzip -Z1 "$work/linux.jar" "$root/*")"
pack "$work/bar.jar" "linux-x86_64=$work/build|windows-x86=$work/build-win32" >"$work/log" 2>&1 ||
  problem "packing with | failed: $(cat "$work/log")"
unzip -Z1 "$work/bar.jar" "$root/windows-x86/VornNative.dll" >/dev/null 2>&1 || problem "| did not separate the pairs"

# Refusals: each names what is wrong, and leaves no jar.
while IFS='|' read -r natives message; do
  [ "$natives" = - ] && natives=
  natives=${natives//@/$work}
  message=${message//@/$work}
  if pack "$work/refused.jar" "$natives" >"$work/log" 2>&1; then problem "packed: $natives"; fi
  grep -qF "$message" "$work/log" || problem "refusing $natives does not say '$message': $(cat "$work/log")"
  [ ! -e "$work/refused.jar" ] && [ ! -e "$work/refused.jar.part" ] || problem "refusing $natives left a jar"
done <<'CASES'
linux-x86_64=@/build;windows-x86_64=@/nodll|windows-x86_64: no VornNative.dll in @/nodll
linux-aarch64=@/nocab|linux-aarch64: no libCABINET.so in @/nocab
linux-x86_64=@/missing|linux-x86_64: no libVornNative.so in @/missing
linux-x86_64=@/build;linux-x86_64=@/build-arm64|linux-x86_64 given twice
macos-x86_64=@/build|is not FOLDER=DIRECTORY
linux-x86_64|is not FOLDER=DIRECTORY
linux-../x=@/build|is not FOLDER=DIRECTORY
-|no folder given
CASES
exit $fail
