#!/usr/bin/env bash
# check_jar_folders.sh MAKE_JAR JAR_TOOL CLASSES: the jar packer carries each
# machine's libraries in a folder of their own, the main library first in its
# list of digests; given the Windows build's DLLs it adds windows-x86_64, and a
# folder without VornNative.dll stops it.
set -uo pipefail
makeJar=$1 jarTool=$2 classes=$3
. "$(dirname "$0")/scratch.sh"

mkdir "$work/linux" "$work/windows" "$work/nodll"
printf 'linux library' >"$work/linux/libVornNative.so"
printf 'linux cabinet' >"$work/linux/libCABINET.so"
printf 'windows library' >"$work/windows/VornNative.dll"
printf 'windows cabinet' >"$work/windows/CABINET.dll"
printf 'not a library' >"$work/nodll/readme.txt"

pack() {  # OUTPUT WINDOWS_FOLDER
  cmake -DJAR_TOOL="$jarTool" -DCLASSES="$classes" -DOUTPUT="$1" -DSTAGE="$work/stage" -DVERSION=9.8.7 \
    -DLINUX_FOLDER=linux-x86_64 -DLINUX_LIBRARY="$work/linux/libVornNative.so" \
    -DLINUX_CABINET="$work/linux/libCABINET.so" -DWINDOWS_NATIVES="$2" -P "$makeJar"
}

pack "$work/both.jar" "$work/windows" >"$work/log" 2>&1 || problem "packing with the DLLs failed: $(cat "$work/log")"
for folder in linux-x86_64 windows-x86_64; do
  list=$(unzip -p "$work/both.jar" "native/$folder/files")
  entries=$(unzip -Z1 "$work/both.jar" "native/$folder/*" | grep -v '/$' | grep -v '/files$' | sed 's|.*/||' | sort)
  [ "$(cut -d' ' -f3 <<<"$list" | sort)" = "$entries" ] || problem "$folder: the list ($list) is not the folder ($entries)"
  for name in $entries; do
    digest=$(unzip -p "$work/both.jar" "native/$folder/$name" | sha256sum | cut -d' ' -f1)
    grep -qx "$digest  $name" <<<"$list" || problem "$folder: no right digest for $name in: $list"
  done
done
[ "$(unzip -p "$work/both.jar" native/windows-x86_64/files | head -1 | cut -d' ' -f3)" = VornNative.dll ] ||
  problem "the Windows list does not start with VornNative.dll"
unzip -l "$work/both.jar" VornNative.class >/dev/null || problem "the class is not in the jar"
unzip -p "$work/both.jar" META-INF/MANIFEST.MF | grep -q '^Implementation-Version: 9.8.7' ||
  problem "the manifest does not carry the version"

pack "$work/linux.jar" "" >"$work/log" 2>&1 || problem "packing without DLLs failed: $(cat "$work/log")"
if unzip -Z1 "$work/linux.jar" | grep -q '^native/windows'; then problem "a Windows folder without DLLs"; fi

if pack "$work/nodll.jar" "$work/nodll" >"$work/log" 2>&1; then problem "a folder without VornNative.dll was packed"; fi
grep -q "no VornNative.dll in $work/nodll" "$work/log" || problem "the refusal does not name the folder: $(cat "$work/log")"
[ ! -e "$work/nodll.jar" ] || problem "a refused packing left a jar"
exit $fail
