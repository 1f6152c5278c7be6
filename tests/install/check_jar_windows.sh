#!/usr/bin/env bash
# check_jar_windows.sh JAR FOLDER: the DLL the jar carries under
# org/vornnative/native/FOLDER/ serves a JNI VM: it exports the entry point
# of each of the six methods (a 32-bit one under its __stdcall name
# _Java_VornNative_NAME@N or undecorated), so a Java VM on Windows that
# extracts it binds every method.
set -uo pipefail
jar=$1 folder=$2
. "$(dirname "$0")/scratch.sh"
unzip -p "$jar" "org/vornnative/native/$folder/VornNative.dll" >"$work/VornNative.dll" ||
  { echo "the jar carries no org/vornnative/native/$folder/VornNative.dll"; exit 1; }
exports=$(objdump -p "$work/VornNative.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')
[ -n "$exports" ] || { echo "no export table in $folder/VornNative.dll"; exit 1; }
for method in copyToClipboard showFile makeCab makeTransparent saveJPEG wav2au; do
  grep -Eq "\] _?Java_VornNative_${method}(@[0-9]+)?\$" <<<"$exports" ||
    problem "$folder/VornNative.dll does not export Java_VornNative_$method"
done
exit $fail
