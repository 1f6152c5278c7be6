# The test groups of run.sh, which sets root, linux, win32, win64, data,
# work and the check helpers before sourcing this.

# Targets: linux, win32 and win64 run vorn of that build; win32-jni and
# win32-rni run the 32-bit DLL under vm_host as a JNI VM and as the
# raw-interface VM, with vorn's commands; win32-jni-copy as a JNI VM that
# lends copies of arrays.
target_dir() {
  case $1 in
    linux) echo "$linux" ;;
    win32 | win32-jni | win32-jni-copy | win32-rni) echo "$win32" ;;
    win64) echo "$win64" ;;
  esac
}

objdump_for() {
  case $1 in
    win32) echo i686-w64-mingw32-objdump ;;
    win64) echo x86_64-w64-mingw32-objdump ;;
  esac
}

# vorn TARGET ARGUMENTS...: the command of that build, in the current folder.
vorn() {
  local target=$1
  shift
  case $target in
    linux) "$linux/vorn" "$@" ;;
    win32-jni) wine "$win32/vm_host.exe" jni "$@" ;;
    win32-jni-copy) wine "$win32/vm_host.exe" jni-copy "$@" ;;
    win32-rni) wine "$win32/vm_host.exe" rni "$@" ;;
    *) wine "$(target_dir "$target")/vorn.exe" "$@" ;;
  esac
}

# The VM hosts show no traces (a VM has no sink for them) and say their own
# troubles as "vm_host: " lines: standard error without either's own lines.
own_lines_removed() {
  grep -v -e '^vorn: ' -e '^vm_host: ' "$1" || true
}

# Names in the export table, one a line, sorted.
exports_of() {
  "$(objdump_for "$1")" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p' | sort
}

# The DLLs named in the import table, lower case, sorted.
imports_of() {
  "$(objdump_for "$1")" -p "$2" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort
}

# The functions imported from one DLL.
imports_from() {
  "$(objdump_for "$1")" -p "$2" |
    awk -v dll="$3" 'tolower($0) ~ "dll name: " dll {on = 1; next} /DLL Name:/ || /^\s*$/ {on = 0} on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' |
    sort
}

methods="VornNative_copyToClipboard VornNative_makeCab VornNative_makeTransparent VornNative_saveJPEG VornNative_showFile VornNative_wav2au"

# The JNI entry points of the 32-bit DLL's objects as compiled, one a line:
# _Java_VornNative_name@bytes (and JNI_OnLoad's kind, were there one).
jni_symbols_win32() {
  find "$win32" -path '*VornNative.dir*' -name '*.obj' -exec i686-w64-mingw32-nm -g --defined-only {} + |
    awk '$2 == "T" && $3 ~ /^_(Java_|JNI_On)[A-Za-z0-9_]*@[0-9]+$/ {print $3}' | sort
}

# What a 32-bit JVM adds to each native method of a class: _ before, and
# after, @ and the bytes of its arguments: the JNIEnv pointer and the class,
# then 4 bytes an argument, 8 for a long or a double.
jni_symbols_of_class() {
  local file=$1 prefix=$2
  tr '\n' ' ' <"$file" | grep -o 'native [a-z]* [A-Za-z0-9_]*([^)]*)' |
    while read -r _ _ rest; do
      local name=${rest%%(*} params=${rest#*(} bytes=8 param
      params=${params%)}
      IFS=, read -ra list <<<"$params"
      for param in "${list[@]}"; do
        case $(echo $param) in
          "long "* | "double "*) bytes=$((bytes + 8)) ;;
          ?*) bytes=$((bytes + 4)) ;;
        esac
      done
      echo "_Java_${prefix}_$name@$bytes"
    done
}

# Those of VornNative and of the API's natives.
jni_symbols_from_java() {
  { jni_symbols_of_class "$root/java/VornNative.java" VornNative
    jni_symbols_of_class "$root/java/org/vornnative/internal/Natives.java" org_vornnative_internal_Natives
  } | sort
}

# Each compiled entry point under both names: _name@bytes and name.
jni_exports_win32() {
  local symbol
  for symbol in $(jni_symbols_win32); do
    echo "$symbol"
    symbol=${symbol#_}
    echo "${symbol%@*}"
  done
}

# Only Windows's own DLLs, plus what the test host itself provides.
only_system_imports() {
  local target=$1 file=$2 allowed=$3 dll
  for dll in $(imports_of "$target" "$file"); do
    case " kernel32.dll msvcrt.dll user32.dll shell32.dll $allowed " in
      *" $dll "*) ;;
      *) echo "$file imports $dll"; return 1 ;;
    esac
  done
}

tables_tests() {
  local rni="RNIGetCompatibleVersion" expected m
  expected=$(printf '%s\n' $rni $methods | sort)
  check "win32 bridge's compiled names are the Java methods' __stdcall names" \
    [ "$(jni_symbols_win32 | grep '^_Java_')" = "$(jni_symbols_from_java)" ]
  check "win32 DLL exports the seven and each JNI entry point by both names" \
    [ "$(exports_of win32 "$win32/VornNative.dll")" = "$(printf '%s\n' $rni $methods $(jni_exports_win32) | sort)" ]
  # The API's natives: the six methods and the picture read a band at a time.
  local api="copyToClipboard showFile makeCab makeTransparent saveJPEG saveImage wav2au"
  expected=$(printf '%s\n' $rni $methods $(for m in $methods; do echo "Java_$m"; done) \
    $(for m in $api; do echo "Java_org_vornnative_internal_Natives_$m"; done) | sort)
  check "win64 DLL exports the seven and the bridges" [ "$(exports_of win64 "$win64/VornNative.dll")" = "$expected" ]
  # A JNI VM has no msjava.dll: the raw methods find its services at run time.
  check "win32 DLL does not import msjava.dll" bash -c "! i686-w64-mingw32-objdump -p '$win32/VornNative.dll' | grep -qi 'DLL Name: msjava'"
  check "msjava.dll exports the string services" \
    [ "$(exports_of win32 "$win32/msjava.dll" | tr '\n' ' ')" = "javaString2CString javaStringLength " ]
  check "win32 DLL imports only system DLLs" only_system_imports win32 "$win32/VornNative.dll" ""
  check "vm_host.exe imports only system DLLs: it loads the VMs' libraries itself" \
    only_system_imports win32 "$win32/vm_host.exe" ""
  check "win64 DLL imports only system DLLs" only_system_imports win64 "$win64/VornNative.dll" ""
  check "msjava.dll imports only system DLLs" only_system_imports win32 "$win32/msjava.dll" ""
  for target in win32 win64; do
    check "$target vorn.exe imports only system DLLs and VornNative.dll" \
      only_system_imports "$target" "$(target_dir "$target")/vorn.exe" vornnative.dll
    # The cabinet library is loaded at run time, never imported.
    check "$target DLL does not import the cabinet library" \
      bash -c "! $(objdump_for "$target") -p '$(target_dir "$target")/VornNative.dll' | grep -qi 'DLL Name: cabinet'"
  done
}

# run_case TARGET FOLDER INPUT INNAME COMMAND ARGS...: a fresh FOLDER/TARGET
# with INPUT copied in as INNAME; the command's exit status, standard output
# and standard error (line ends as Linux's) are left beside it.
run_case() {
  local target=$1 folder=$2 input=$3 inname=$4
  shift 4
  rm -rf "$folder/$target"
  mkdir -p "$folder/$target/run"
  cp "$input" "$folder/$target/run/$inname"
  (
    cd "$folder/$target/run" || exit
    vorn "$target" "$@" >../stdout 2>../stderr
    echo $? >../status
  )
  sed -i 's/\r$//' "$folder/$target/stdout" "$folder/$target/stderr"
}

# same_as_linux FOLDER TARGET: the same status, lines and files as Linux
# (for a VM host, the same lines but the programs' own).
same_as_linux() {
  local folder=$1 target=$2 f
  cmp -s "$folder/linux/status" "$folder/$target/status" || { echo "status $(cat "$folder/$target/status"), Linux $(cat "$folder/linux/status")"; cat "$folder/$target/stderr" | head -5; return 1; }
  cmp -s "$folder/linux/stdout" "$folder/$target/stdout" || { echo "standard output differs"; diff "$folder/linux/stdout" "$folder/$target/stdout" | head -5; return 1; }
  case $target in
    win32-jni | win32-jni-copy | win32-rni)
      diff <(own_lines_removed "$folder/linux/stderr") <(own_lines_removed "$folder/$target/stderr") >/dev/null ||
        { echo "standard error differs"; diff <(own_lines_removed "$folder/linux/stderr") <(own_lines_removed "$folder/$target/stderr") | head -5; return 1; } ;;
    *)
      cmp -s "$folder/linux/stderr" "$folder/$target/stderr" || { echo "standard error differs"; diff "$folder/linux/stderr" "$folder/$target/stderr" | head -5; return 1; } ;;
  esac
  diff -r "$folder/linux/run" "$folder/$target/run" >/dev/null || { echo "files differ"; diff -rq "$folder/linux/run" "$folder/$target/run" | head -5; return 1; }
}

# The VM hosts that parity runs beside vorn.exe: the 32-bit DLL as a JNI
# VM's library, and (where a group asks) as the raw-interface VM's under
# vm_host, whose raw path vorn.exe already plays.
parity_hosts="win32-jni"

# parity LABEL INPUT INNAME COMMAND ARGS...
parity() {
  local label=$1 input=$2 inname=$3 folder=$work/parity target pids=()
  shift 3
  run_case linux "$folder" "$input" "$inname" "$@"
  # The Windows runs share nothing but the wineserver: side by side.
  for target in win32 $parity_hosts; do
    run_case "$target" "$folder" "$input" "$inname" "$@" &
    pids+=($!)
  done
  run_case win64 "$folder" "$input" "$inname" "$@"
  wait "${pids[@]}"
  for target in win32 win64 $parity_hosts; do
    check "$target $label $(basename "$input")" same_as_linux "$folder" "$target"
  done
}

usage_tests() {
  local args parity_hosts=""
  # A usage error's status and text are the command's own.
  for args in "" "frobnicate" "wav2au only-one" "--help"; do
    # shellcheck disable=SC2086
    parity "usage '$args'" "$data/ppm/marks-3x2.ppm" in.ppm $args
  done
}

same_demo_outputs() {
  local f
  for f in sample.gif sample.jpg sample.au; do
    cmp -s "$work/demo/linux/$f" "$work/demo/$1/$f" || { echo "$f differs"; return 1; }
  done
  cabextract -q -t "$work/demo/$1/sample.cab" >/dev/null
}

demo_tests() {
  local target
  for target in linux win32 win64; do
    rm -rf "$work/demo/$target"
    mkdir -p "$work/demo"
    # Without a display the demo leaves the desktop alone, on both systems.
    (cd "$work/demo" && DISPLAY= vorn "$target" demo "$target" >/dev/null 2>&1)
    check "$target demo succeeds" [ $? = 0 ]
  done
  for target in win32 win64; do
    check "$target demo writes Linux's GIF, JPEG and AU bytes and a sound cabinet" same_demo_outputs "$target"
  done
}

# refused_for_want_of_memory FOLDER TARGET INPUT: status 1, the memory box,
# and the file as it was.
refused_for_want_of_memory() {
  local folder=$1 target=$2 input=$3
  [ "$(cat "$folder/$target/status")" = 1 ] || { echo "status $(cat "$folder/$target/status")"; return 1; }
  grep -qx 'Error: Sorry, not enough memory' "$folder/$target/stderr" || { echo "no memory box: $(cat "$folder/$target/stderr")"; return 1; }
  cmp -s "$input" "$folder/$target/run/in.gif" || { echo "the file changed"; return 1; }
}

# Screens whose picture (2 GB) a 32-bit process cannot hold: the 32-bit
# build refuses them for want of memory and leaves the file; the 64-bit one
# does what Linux does.
too_large_for_32_bits=" screen-65532x32770.gif "

corpus_tests() {
  local f folder=$work/parity
  for f in "$data"/gif/*.gif "$data"/gif/hostile/*.gif "$data"/gif-suite/*.gif; do
    if [[ "$too_large_for_32_bits" == *" $(basename "$f") "* ]]; then
      run_case linux "$folder" "$f" in.gif make-transparent in.gif
      run_case win32 "$folder" "$f" in.gif make-transparent in.gif
      run_case win64 "$folder" "$f" in.gif make-transparent in.gif
      check "win64 make-transparent $(basename "$f")" same_as_linux "$folder" win64
      check "win32 make-transparent $(basename "$f") refused for want of memory" \
        refused_for_want_of_memory "$folder" win32 "$f"
      continue
    fi
    parity make-transparent "$f" in.gif make-transparent in.gif
  done
  # A JNI VM may lend a copy of the pixels instead of the array itself.
  for f in "$data"/ppm/*.ppm; do
    parity_hosts="win32-jni win32-jni-copy" parity save-jpeg "$f" in.ppm save-jpeg in.ppm out.jpg
  done
  for f in "$data"/wav/*.wav "$data"/wav/hostile/*.wav; do
    parity wav2au "$f" in.wav wav2au in.wav out.au
  done
  # The sound written over itself: Windows opens the file for the output's
  # check while the input still holds it.
  parity "wav2au over its input" "$data/wav/stereo-s16-44100.wav" in.wav wav2au in.wav in.wav
  # The raw-interface VM under the host too, for each kind of file.
  local parity_hosts="win32-jni win32-rni"
  parity "make-transparent" "$data/gif/tiny-5x3.gif" in.gif make-transparent in.gif
  parity "save-jpeg" "$data/ppm/rose-70x46.ppm" in.ppm save-jpeg in.ppm out.jpg
  parity "wav2au" "$data/wav/stereo-s16-44100.wav" in.wav wav2au in.wav out.au
}

# The 32-bit DLL's two VMs at their boundary: both names of each JNI entry
# point, the stack pointer over thousands of __stdcall calls, every string
# and array given back; the raw exports in a process without msjava.dll.
vm_host_tests() {
  local dir=$work/vm-host
  rm -rf "$dir" && mkdir -p "$dir"
  check "vm_host: JNI names, stack pointer and JNIEnv ledger" \
    bash -c "cd '$dir' && wine '$win32/vm_host.exe' abi | tr -d '\r' | grep -v '^ok: '; exit \${PIPESTATUS[0]}"
  cp "$data/gif/tiny-5x3.gif" "$dir/t.gif"
  check "vm_host: raw exports without msjava.dll give 0, JNI works, msjava.dll found once loaded" \
    bash -c "cd '$dir' && wine '$win32/vm_host.exe' no-vm t.gif | tr -d '\r' | grep -v '^ok: '; exit \${PIPESTATUS[0]}"
}

# The file table of a cabinet, one line a file: folder, size, date, time,
# attributes and name, read straight from the format.
cab_table() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'MSCF'
files_at, = struct.unpack_from('<I', data, 16)
folders, files, flags = struct.unpack_from('<HHH', data, 26)
print('folders', folders)
at = files_at
for _ in range(files):
    size, offset, folder, date, time, attribs = struct.unpack_from('<IIHHHH', data, at)
    end = data.index(b'\0', at + 16)
    name = data[at + 16:end].decode('latin-1').replace('\\', '/')
    print(folder, size, date, time, '%#04x' % attribs, name)
    at = end + 1
EOF
}

# cab_sources FOLDER: the files to pack, with set dates and a read-only one.
cab_sources() {
  mkdir -p "$1/src/sub"
  cp "$data/ppm/rose-70x46.ppm" "$1/src/rose.ppm"
  : >"$1/src/empty.txt"
  printf 'kept read-only\n' >"$1/src/ro.txt"
  cat "$data"/wav/speech-espeak.wav "$data"/gif/photo-640x480.gif >"$1/src/sub/big.bin"
  touch -d '2021-03-04 05:06:08' "$1/src/rose.ppm"
  touch -d '1999-12-31 23:59:58' "$1/src/empty.txt"
  touch -d '2010-07-01 12:00:00' "$1/src/ro.txt" "$1/src/sub/big.bin"
  chmod a-w "$1/src/ro.txt"
}

cab_extracts_same() {
  local dir=$1
  cabextract -q -t "$dir/src/pack.cab" >/dev/null || return 1
  rm -rf "$dir/x" && mkdir "$dir/x"
  cabextract -q -d "$dir/x" "$dir/src/pack.cab" >/dev/null || return 1
  cmp "$dir/src/rose.ppm" "$dir/x/rose.ppm" && cmp "$dir/src/empty.txt" "$dir/x/empty.txt" &&
    cmp "$dir/src/ro.txt" "$dir/x/ro.txt" && cmp "$dir/src/sub/big.bin" "$dir/x/sub/big.bin"
}

# The same table as Linux's cabinet, but for the archive bit: Windows marks
# every new file for archiving, and the Linux stand-in has no such bit.
cab_table_as_linux() {
  diff <(cab_table "$work/cab/linux/src/pack.cab" | sed 's/0x2\(.\) /0x0\1 /') \
    <(cab_table "$1" | sed 's/0x2\(.\) /0x0\1 /')
}

ro_attribute_kept() {
  local table
  table=$(cab_table "$1") && grep -q ' 0x[02]1 ro.txt$' <<<"$table"
}

cabinet_tests() {
  local target dir status lines
  for target in linux win32 win64 win32-jni win32-rni; do
    dir=$work/cab/$target
    rm -rf "$dir" && mkdir -p "$dir"
    cab_sources "$dir"
    local sep=/
    [ "$target" = linux ] || sep='\'
    (cd "$dir" && vorn "$target" make-cab src/ pack.cab rose.ppm empty.txt + ro.txt "sub${sep}big.bin" >out.txt 2>&1)
    status=$?
    check "$target make-cab succeeds" [ "$status" = 0 ]
    check "$target cabinet tests and extracts identical" cab_extracts_same "$dir"
    check "$target cabinet keeps the read-only attribute" ro_attribute_kept "$dir/src/pack.cab"
    [ "$target" = linux ] && continue
    check "$target cabinet's folders, sizes, dates, names as Linux's" cab_table_as_linux "$dir/src/pack.cab"

    # An absolute Windows folder, with backslashes, from elsewhere.
    (cd "$work" && vorn "$target" make-cab "$(winepath -w "$dir/src")\\" abs.cab rose.ppm >/dev/null 2>&1)
    check "$target make-cab into an absolute Windows folder" bash -c "cabextract -q -t '$dir/src/abs.cab' >/dev/null"

    # A missing file: its line, exit 1, no cabinet, the old one kept, no
    # staged file left.
    cp "$dir/src/pack.cab" "$dir/old.cab"
    lines=$(cd "$dir" && vorn "$target" make-cab src/ pack.cab rose.ppm missing.txt 2>&1 | tr -d '\r')
    status=${PIPESTATUS[0]}
    check "$target missing file prints its FCIAddFile line" \
      grep -qx 'FCIAddFile() failed: code 1 \[Failure opening file to be stored in cabinet\]' <<<"$lines"
    (cd "$dir" && vorn "$target" make-cab src/ none.cab rose.ppm missing.txt >/dev/null 2>&1)
    check "$target missing file exits 1" [ $? = 1 ]
    check "$target missing file leaves no cabinet" [ ! -e "$dir/src/none.cab" ]
    check "$target failed build keeps the old cabinet" cmp -s "$dir/old.cab" "$dir/src/pack.cab"
    check "$target failed build leaves no staged file" [ -z "$(find "$dir/src" -name '.vorn-*')" ]

    # Without the cabinet library.
    lines=$(cd "$dir" && WINEDLLOVERRIDES="mscoree,mshtml=;cabinet=" vorn "$target" make-cab src/ gone.cab rose.ppm 2>&1 | tr -d '\r')
    status=${PIPESTATUS[0]}
    check "$target without the cabinet library exits 1" [ "$status" = 1 ]
    check "$target without the cabinet library prints its line" grep -q '^FCICreate() failed: code ' <<<"$lines"
    check "$target without the cabinet library leaves no cabinet" [ ! -e "$dir/src/gone.cab" ]
  done
}

# A PPM of noise, whose JPEG is far larger than a few kilobytes.
noise_ppm() {
  printf 'P6\n400 300\n255\n' >"$1"
  head -c 360000 /dev/urandom >>"$1"
}

# limited_run KIB TARGET ARGS...: the command under a file size limit, with
# SIGXFSZ ignored so that the write fails instead of the process.
limited_run() {
  local kib=$1
  shift
  (
    trap '' XFSZ
    ulimit -f "$kib"
    vorn "$@" >/dev/null 2>&1
  )
}

write_tests() {
  local target dir name status
  for target in win32 win64 win32-jni; do
    dir=$work/write/$target
    rm -rf "$dir" && mkdir -p "$dir"
    noise_ppm "$dir/noise.ppm"
    printf 'the old picture\n' >"$dir/out.jpg"
    cp "$dir/out.jpg" "$dir/before"
    (cd "$dir" && limited_run 16 "$target" save-jpeg noise.ppm out.jpg)
    check "$target save-jpeg over the size limit exits 1" [ $? = 1 ]
    check "$target save-jpeg over the size limit keeps the old file" cmp -s "$dir/before" "$dir/out.jpg"
    check "$target save-jpeg over the size limit leaves no new file" \
      [ "$(cd "$dir" && ls -A | sort | tr '\n' ' ')" = "before noise.ppm out.jpg " ]
    (cd "$dir" && vorn "$target" save-jpeg noise.ppm out.jpg >/dev/null 2>&1)
    check "$target save-jpeg without the limit replaces it" bash -c "[ \$(stat -c %s '$dir/out.jpg') -gt 16384 ]"

    # The new file is made in the target's own folder, named with
    # backslashes: from another file system it could not be renamed into
    # place (/dev/shm is a file system of its own where it is a tmpfs).
    local other
    other=$(mktemp -d -p /dev/shm)
    (cd "$dir" && vorn "$target" save-jpeg noise.ppm "$(winepath -w "$other")\\new.jpg" >/dev/null 2>&1)
    check "$target save-jpeg into a folder on another file system" [ $? = 0 ]
    check "$target the new file there is whole" cmp -s "$dir/out.jpg" "$other/new.jpg"
    rm -rf "$other"

    # Names: 255 bytes work, 256 are refused and touch nothing. A folder
    # name keeps each part within Linux's 255-byte limit.
    mkdir -p "$dir/sub"
    name=$(printf 'n%.0s' $(seq 247)).gif
    cp "$data/gif/tiny-5x3.gif" "$dir/sub/$name"
    (cd "$dir" && vorn "$target" make-transparent "sub\\$name" >/dev/null 2>&1)
    check "$target a name of 255 bytes works" [ $? = 0 ]
    check "$target a name of 255 bytes is changed" bash -c "! cmp -s '$data/gif/tiny-5x3.gif' '$dir/sub/$name'"
    name=n$name
    cp "$data/gif/tiny-5x3.gif" "$dir/sub/$name"
    (cd "$dir" && vorn "$target" make-transparent "sub\\$name" >/dev/null 2>&1)
    check "$target a name of 256 bytes is refused" [ $? = 1 ]
    check "$target a name of 256 bytes touches nothing" cmp -s "$data/gif/tiny-5x3.gif" "$dir/sub/$name"
    (cd "$dir" && vorn "$target" save-jpeg noise.ppm "sub\\${name%.gif}.jpg" >/dev/null 2>&1)
    check "$target an output name of 256 bytes is refused" [ $? = 1 ]
    check "$target an output name of 256 bytes makes no file" [ "$(ls "$dir/sub" | wc -l)" = 2 ]
  done
}

# wait_for FILE SECONDS: true once FILE exists.
wait_for() {
  local tries=$(($2 * 10))
  while [ ! -e "$1" ] && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  [ -e "$1" ]
}


clipboard_via_xclip() {
  local got
  got=$(timeout 10 xclip -o -selection clipboard 2>/dev/null) && [ "$got" = "$1" ]
}

desktop_tests() {
  local target dir text record exe
  # Boxes open unmanaged, at once, instead of after the window manager's wait.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  for target in win32 win64 win32-jni win32-rni; do
    dir=$work/desktop/$target
    exe=$(target_dir "$target")
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "$target" = win32 ] || [ "$target" = win64 ]; then
      # Its picture data are nothing but clear codes: the decoder's box.
      cp "$data/gif/hostile/clear-codes-only.gif" "$dir/broken.gif"
      check "$target the DLL shows a real box with its caption, text and icon" \
        timeout 60 wine "$exe/box_check.exe" "$(winepath -w "$dir/broken.gif")" Error "Gif decoder"
    fi

    # Wine gives up the X selection about a second after its last process
    # ends: one stays alive until xclip has read it.
    wine "$exe/clipboard_read.exe" --stay 8000 >/dev/null 2>&1 &
    local holder=$!
    text="VornNative $target: blanks,  tabs	and \"quotes\" ($RANDOM)"
    (cd "$dir" && vorn "$target" copy-to-clipboard "$text" >/dev/null 2>&1)
    check "$target copy-to-clipboard succeeds" [ $? = 0 ]
    check "$target another Wine process reads the text back" \
      [ "$(timeout 20 wine "$exe/clipboard_read.exe" 2>/dev/null)" = "$text" ]
    check "$target xclip reads the text from the X selection" clipboard_via_xclip "$text"
    wait "$holder"

    # showFile: the test extension is associated with the recorder.
    wine reg add 'HKCR\.vorntest' /ve /d vorntestfile /f >/dev/null 2>&1
    wine reg add 'HKCR\vorntestfile\shell\open\command' /ve \
      /d "\"$(winepath -w "$exe/recorder.exe")\" \"%1\"" /f >/dev/null 2>&1
    mkdir -p "$dir/a folder"
    printf 'shown\n' >"$dir/a folder/my file.vorntest"
    record=$dir/record.txt
    (cd "$dir" && VORN_RECORD=$(winepath -w "$record") vorn "$target" show-file \
      "$(winepath -w "$dir/a folder")" "$(winepath -w "$dir/a folder/my file.vorntest")" >/dev/null 2>&1)
    check "$target show-file starts the associated program" [ $? = 0 ]
    check "$target the program records its arguments" wait_for "$record" 20
    check "$target the whole name, blanks included, arrives as one argument" \
      grep -qxF "argument $(winepath -w "$dir/a folder/my file.vorntest")" "$record"
    printf 'nothing\n' >"$dir/a folder/plain.vornnone"
    (cd "$dir" && vorn "$target" show-file "$(winepath -w "$dir/a folder")" \
      "$(winepath -w "$dir/a folder/plain.vornnone")" >/dev/null 2>&1)
    check "$target show-file with no association starts nothing and exits 1" [ $? = 1 ]
  done
}
