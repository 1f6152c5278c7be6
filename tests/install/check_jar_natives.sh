#!/usr/bin/env bash
# check_jar_natives.sh JAR FOLDER README [static]: what the jar's Linux
# libraries (org/vornnative/native/FOLDER/) ask of the machine they load on.
# They need only the C and C++ run-times (no libjpeg, libgif or zlib), and the
# newest glibc and libstdc++ symbol versions they bind are the ones the README
# states. With "static" (a build with VORN_STATIC_JPEG), libjpeg-turbo is
# inside and wholly private: the libraries export only the JVM's entry points
# and ask nothing of another libjpeg.
set -uo pipefail
jar=$1 folder=$2 readme=$3 static=${4:-}
. "$(dirname "$0")/scratch.sh"
natives=org/vornnative/native/$folder
for name in libVornNative.so libCABINET.so; do
  unzip -p "$jar" "$natives/$name" >"$work/$name" || { echo "the jar carries no $natives/$name"; exit 1; }
done

if [ "$static" = static ]; then
  needed=$(readelf -d "$work/libVornNative.so" | awk '/\(NEEDED\)/ {gsub(/[][]/, "", $NF); print $NF}')
  echo "libVornNative.so NEEDED:" $needed
  ! grep -q jpeg <<<"$needed" || problem "the carried library needs a shared libjpeg: $needed"
  # Every dynamic symbol it defines is an entry point of a VM.
  defined=$(nm -D --defined-only "$work/libVornNative.so" | awk '{print $NF}' |
    grep -Ev '^(RNIGetCompatibleVersion|VornNative_[A-Za-z0-9]+|Java_VornNative_[A-Za-z0-9_]+|Java_org_vornnative_internal_Natives_[A-Za-z0-9]+|JNI_OnLoad)$')
  [ -z "$defined" ] || problem "the carried library exports more than its entry points: $(head -20 <<<"$defined")"
  undefined=$(nm -D --undefined-only "$work/libVornNative.so" | awk '{print $NF}' | grep -E '^(jpeg|jinit|jcopy|jzero|jround|jdiv)' || true)
  [ -z "$undefined" ] || problem "the carried library takes libjpeg symbols from elsewhere: $undefined"
fi

# Only glibc's libraries and the C++ run-time (with its libgcc_s).
# A build of the shared libjpeg (the Debian package's) needs it too.
allowed='^(libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux-[a-z0-9_-]+\.so\.[0-9]+)$'
[ "$static" = static ] || allowed='^(libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux-[a-z0-9_-]+\.so\.[0-9]+|libjpeg\.so\.62)$'
for name in libVornNative.so libCABINET.so; do
  for lib in $(readelf -d "$work/$name" | awk '/\(NEEDED\)/ {gsub(/[][]/, "", $NF); print $NF}'); do
    [[ $lib =~ $allowed ]] || problem "$name needs $lib, which the README does not name"
  done
done

# newest PREFIX FILE...: the highest PREFIX_x.y.z symbol version the files bind.
newest() {
  local prefix=$1
  shift
  objdump -T "$@" | grep -o "${prefix}_[0-9][0-9.]*" | sed "s/^${prefix}_//" | sort -t. -k1,1n -k2,2n -k3,3n | tail -1
}
glibc=$(newest GLIBC "$work/libVornNative.so" "$work/libCABINET.so")
glibcxx=$(newest GLIBCXX "$work/libVornNative.so" "$work/libCABINET.so")
echo "newest symbol versions: GLIBC_$glibc GLIBCXX_$glibcxx"
[ -n "$glibc" ] || problem "no glibc symbol versions found"
stated=$(grep -o 'glibc [0-9][0-9.]* or later' "$readme" | head -1 | awk '{print $2}')
[ "$stated" = "$glibc" ] ||
  problem "the README states glibc ${stated:-nothing}, the carried libraries need glibc $glibc (GLIBC_$glibc)"
statedxx=$(grep -o 'GLIBCXX_[0-9][0-9.]*' "$readme" | head -1 | sed 's/^GLIBCXX_//')
if [ -n "$glibcxx" ]; then
  [ "$statedxx" = "$glibcxx" ] ||
    problem "the README states GLIBCXX_${statedxx:-nothing}, the carried libraries need GLIBCXX_$glibcxx"
fi
exit $fail
