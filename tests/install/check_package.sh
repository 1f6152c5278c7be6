#!/usr/bin/env bash
# check_package.sh BUILD VERSION LIBDIR: cpack makes vornnative_VERSION_ARCH.deb
# with the installed files under /usr, Depends naming the package of every
# library the files link, and maintainer fields; installing it into a dpkg
# root of its own and removing it again leaves that root as it was. The
# machine's own dpkg database is never touched.
set -uo pipefail
build=$1 version=$2 libdir=$3
. "$(dirname "$0")/scratch.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/vornnative_${version}_${arch}.deb
[ -f "$deb" ] || { echo "no $deb; made: $(ls "$work/out")"; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/bin/vorn ./usr/$libdir/libCABINET.so ./usr/$libdir/libVornNative.so \
  ./usr/share/java/VornNative.jar ./usr/share/man/man1/vorn.1 | sort)
[ "$files" = "$expected" ] || problem "package files differ (< expected, > actual):
$(diff <(echo "$expected") <(echo "$files"))"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vornnative ] || problem "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || problem "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "Maintainer: '$(field Maintainer)'"
[ -n "$(field Description)" ] || problem "no Description"
[ -n "$(field Section)" ] || problem "no Section"

# Depends: worked out here on its own from the unpacked files, the package of
# every shared library they need that the package does not hold itself.
dpkg-deb -x "$deb" "$work/tree"
depends=$(field Depends)
needed=$(for f in "$work"/tree/usr/bin/* "$work"/tree/usr/$libdir/*.so; do
  objdump -p "$f" | awk '$1 == "NEEDED" {print $2}'; done | sort -u)
[ -n "$needed" ] || problem "no NEEDED entries found"
for lib in $needed; do
  [ -e "$work/tree/usr/$libdir/$lib" ] && continue
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ {print $NF; exit}')
  [ -n "$path" ] || { problem "cannot find $lib on this machine"; continue; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || { problem "no package owns $path"; continue; }
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qFx "$owner" ||
    problem "Depends lacks $owner (for $lib): $depends"
done

# Install and remove in a dpkg root of its own.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
snapshot() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort) }
before=$(snapshot)
host=$(md5sum /var/lib/dpkg/status)
dpkg=(dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-depends)
"${dpkg[@]}" -i "$deb" >"$work/dpkg-i.log" 2>&1 || problem "dpkg -i failed: $(cat "$work/dpkg-i.log")"
for f in $expected; do [ -f "$root/$f" ] || problem "dpkg -i did not place $f"; done
out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/vorn" --version 2>&1) || problem "the installed vorn failed: $out"
[ "$out" = "vorn $version (native interface 131072)" ] || problem "the installed vorn said '$out'"
"${dpkg[@]}" -r vornnative >"$work/dpkg-r.log" 2>&1 || problem "dpkg -r failed: $(cat "$work/dpkg-r.log")"
after=$(snapshot)
[ "$before" = "$after" ] || problem "dpkg -r left the root changed:
$(diff <(echo "$before") <(echo "$after"))"
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' vornnative 2>/dev/null || true)
case "$status" in ""|*not-installed*) ;; *) problem "after dpkg -r the package is '$status'" ;; esac
[ "$(md5sum /var/lib/dpkg/status)" = "$host" ] || problem "the machine's dpkg database changed"
exit $fail
