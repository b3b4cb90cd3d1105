#!/usr/bin/env bash
# Cross-builds Debian's libmosquitto for the receiver, from Debian's own source package,
# as a static library with the receiver's flags and without TLS (which would take
# OpenSSL, too large for the box), so that the receiver's halovaned has MQTT. The result
# is kept in a cache outside the build trees and built only once.
#
#   scripts/build-mosquitto.sh [CACHE_DIR]    prints the folder with include/ and lib/
#
# CACHE_DIR defaults to $HALOVANE_CACHE, else ~/.cache/halovane. The source comes through
# apt from the machine's own mirrors (scripts/cross-library.sh). Needs dpkg-dev and make.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/cross-library.sh

version=2.0.11
cache=${1:-${HALOVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halovane}}
prefix=$cache/mosquitto-$version-mipsel
reuse_cache "$prefix" lib/libmosquitto.a include/mosquitto.h

begin_build build-mosquitto

say "build-mosquitto: fetching Debian's mosquitto $version source"
debian_source mosquitto "$work" "$log" || die "apt-get source mosquitto failed (dpkg-dev installed?)"
src=$(find "$work" -maxdepth 1 -type d -name "mosquitto-$version*" | head -n 1)
[ -n "$src" ] || die "apt-get source gave no mosquitto $version (the mirrors have another version)"
[ -f "$src/debian/patches/series" ] && say "build-mosquitto: Debian's patches: $(tr '\n' ' ' <"$src/debian/patches/series")"

# Only the client library, by its own makefile: no TLS, no SOCKS, no SRV look-ups, no
# JSON; threads, for the link's thread and the server's publishing beside it.
say "build-mosquitto: building the client library for mipsel"
flags="-march=mips32 -mabi=32 -mhard-float -Os -fPIC -ffunction-sections -fdata-sections"
flags+=" -include $root/cmake/toolchains/mipsel-linux-gnu/receiver.h -D_FILE_OFFSET_BITS=64"
make -C "$src/lib" -j"${HALOVANE_JOBS:-4}" libmosquitto.a CROSS_COMPILE=mipsel-linux-gnu- CC=gcc \
  AR=ar WITH_TLS=no WITH_TLS_PSK=no WITH_SOCKS=no WITH_SRV=no WITH_CJSON=no WITH_THREADING=yes \
  WITH_STATIC_LIBRARIES=yes WITH_SHARED_LIBRARIES=no WITH_MEMORY_TRACKING=no \
  WITH_UNIX_SOCKETS=no WITH_DOCS=no CFLAGS="$flags" >>"$log" 2>&1 || die "make failed"

# Into the cache whole or not at all.
mkdir -p "$cache"
rm -rf "$prefix.new"
mkdir -p "$prefix.new/lib" "$prefix.new/include"
cp "$src/lib/libmosquitto.a" "$prefix.new/lib/"
cp "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$prefix.new/include/"
cp "$src/LICENSE.txt" "$src/epl-v20" "$src/edl-v10" "$prefix.new/" 2>/dev/null || true
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
echo "$prefix"
