#!/usr/bin/env bash
# build-deb.sh [OUT [dpkg-buildpackage option...]]: the Debian packages, built
# by dpkg-buildpackage -us -uc -b from a copy of the tree's tracked files in
# OUT (build-deb by default), where the .deb, .buildinfo and .changes files
# are left. For arm64, after scripts/setup.sh:
#   scripts/build-deb.sh build-deb-arm64 -a arm64 -Pcross,nocheck
# and the source package: scripts/build-deb.sh build-deb-source -S
# DEB_BUILD_OPTIONS is passed on; parallel= is set from nproc when it has none.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
shift || true
version=$(dpkg-parsechangelog -S Version)

# OUT is ours alone: made here, or made here before.
if [ -e "$out" ] && [ ! -e "$out/.vorn-deb" ]; then
  echo "build-deb: $out exists and was not made by this script" >&2
  exit 1
fi
rm -rf "$out"
src=$out/vornnative-$version
mkdir -p "$src"
: >"$out/.vorn-deb"
# Tracked and new files, never a build folder or the results of an earlier
# build in place.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -C "$src" -xf -
else
  tar --exclude='./build*' --exclude='./obj-*' --exclude='./debian/tmp' --exclude='./debian/.debhelper' \
    --exclude="./$(realpath --relative-to=. "$out" 2>/dev/null || echo "$out")" -cf - . | tar -C "$src" -xf -
fi

case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
# Profiles given as -P also act as options (nocheck: no tests run).
for arg in "$@"; do
  case $arg in -P*nocheck*) DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS nocheck" ;; esac
done
# Binary packages unless the options ask for another build (-S: the source
# package, a native one).
type=-b
for arg in "$@"; do
  case $arg in -S|-A|-B|-F|-G|-g|--build=*) type= ;; esac
done
(cd "$src" && dpkg-buildpackage -us -uc $type "$@")
