#!/usr/bin/env bash
# Cross-builds Debian's libmicrohttpd for the receiver, from Debian's own source package,
# as a static library with the receiver's flags, so that the receiver's halovaned has the
# web view. The result is kept in a cache outside the build trees and built only once.
#
#   scripts/build-microhttpd.sh [CACHE_DIR]    prints the folder with include/ and lib/
#
# CACHE_DIR defaults to $HALOVANE_CACHE, else ~/.cache/halovane. The source comes through
# apt from the machine's own mirrors (scripts/cross-library.sh). Needs dpkg-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/cross-library.sh

version=0.9.75
cache=${1:-${HALOVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halovane}}
prefix=$cache/microhttpd-$version-mipsel
reuse_cache "$prefix" lib/libmicrohttpd.a include/microhttpd.h

begin_build build-microhttpd

say "build-microhttpd: fetching Debian's libmicrohttpd $version source"
debian_source libmicrohttpd "$work" "$log" ||
  die "apt-get source libmicrohttpd failed (dpkg-dev installed?)"
src=$(find "$work" -maxdepth 1 -type d -name "libmicrohttpd-$version*" | head -n 1)
[ -n "$src" ] || die "apt-get source gave no libmicrohttpd $version (the mirrors have another version)"
# dpkg-source applied Debian's patches (the PostProcessor fix among them) on unpacking.
[ -f "$src/debian/patches/series" ] && say "build-microhttpd: Debian's patches: $(tr '\n' ' ' <"$src/debian/patches/series")"

say "build-microhttpd: configuring and building for mipsel"
flags="-march=mips32 -mabi=32 -mhard-float -Os -fPIC -ffunction-sections -fdata-sections"
flags+=" -include $root/cmake/toolchains/mipsel-linux-gnu/receiver.h -D_FILE_OFFSET_BITS=64"
(cd "$src" && ./configure --host=mipsel-linux-gnu --prefix="$work/install" \
  --enable-static --disable-shared --disable-https --without-gnutls --disable-doc \
  --disable-examples --disable-curl --disable-nls --enable-epoll --disable-postprocessor \
  --disable-dauth --disable-bauth --disable-httpupgrade --disable-thread-names \
  CFLAGS="$flags") >>"$log" 2>&1 || die "configure failed"
make -C "$src/src/microhttpd" -j"${HALOVANE_JOBS:-4}" >>"$log" 2>&1 || die "make failed"
make -C "$src/src/microhttpd" install >>"$log" 2>&1 || die "make install failed"
make -C "$src/src/include" install >>"$log" 2>&1 || die "make install of the header failed"

# Into the cache whole or not at all.
mkdir -p "$cache"
rm -rf "$prefix.new"
mkdir -p "$prefix.new/lib" "$prefix.new/include"
cp "$work/install/lib/libmicrohttpd.a" "$prefix.new/lib/"
cp "$work/install/include/microhttpd.h" "$prefix.new/include/"
cp "$src/COPYING" "$prefix.new/COPYING" 2>/dev/null || true
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
echo "$prefix"
