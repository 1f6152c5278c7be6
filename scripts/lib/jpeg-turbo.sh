# Sourced by the build scripts: libjpeg-turbo built static from Debian's own
# source package, the version the Linux build links, so that every build
# writes the same bytes. The caller sets root (the repository) and deps (the
# folder that keeps the source and the builds for the next run).

# One architecture's version: with :arm64 or :i386 development packages
# installed, a query without one prints every version run together.
jpeg_debian_version=$(dpkg-query -W -f='${Version}' "libjpeg62-turbo-dev:$(dpkg --print-architecture)" 2>/dev/null || true)
jpeg_version=${jpeg_debian_version#*:}
jpeg_version=${jpeg_version%-*}
jpeg_version=${jpeg_version:-2.1.5}

# jpeg_deb_src_missing: true when apt has no source entries to fetch from.
jpeg_deb_src_missing() { [ ! -f /etc/apt/sources.list.d/vorn-deb-src.sources ]; }

# jpeg_add_deb_src: source entries derived from the machine's own Debian
# entry (same archives, source type). As root; the caller runs apt-get update.
jpeg_add_deb_src() {
  local src=/etc/apt/sources.list.d/vorn-deb-src.sources from
  [ -f "$src" ] && return 0
  from=$(grep -l '^Types: deb$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 || true)
  if [ -n "$from" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$from" >"$src"
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/vorn-deb-src.list
    touch "$src"
  fi
}

# jpeg_source: Debian's libjpeg-turbo source tree, fetched once.
jpeg_source() {
  local dir=$deps/src
  if [ ! -d "$dir/libjpeg-turbo-$jpeg_version" ]; then
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "libjpeg-turbo${jpeg_debian_version:+=$jpeg_debian_version}" >/dev/null)
  fi
  [ -d "$dir/libjpeg-turbo-$jpeg_version" ] || { echo "no libjpeg-turbo $jpeg_version source in $dir" >&2; exit 1; }
  echo "$dir/libjpeg-turbo-$jpeg_version"
}

# jpeg_static NAME [CMAKE_ARGUMENT...]: static libjpeg-turbo installed into
# $deps/jpeg-NAME (lib/libjpeg.a, include/), configured with the arguments
# (a toolchain file, position-independent code).
jpeg_static() {
  local name=$1 prefix=$deps/jpeg-$1 src
  shift
  [ -f "$prefix/lib/libjpeg.a" ] && return 0
  src=$(jpeg_source)
  cmake -S "$src" -B "$deps/jpeg-build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON "$@" >/dev/null
  cmake --build "$deps/jpeg-build-$name" -j"$(nproc)" --target install >/dev/null
}
