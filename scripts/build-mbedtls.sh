#!/usr/bin/env bash
# Cross-builds Debian's mbedTLS for the receiver, from Debian's own source package, as
# static libraries with the receiver's flags, trimmed by halovaned/tls/mbedtls-config.h
# to what a Hue bridge needs (the DTLS 1.2 client with PSK and AES-128-GCM, the TLS 1.2
# client with ECDSA certificates), so that the receiver's halovaned drives Hue lamps. The
# result is kept in a cache outside the build trees, under the configuration's hash, and
# built only once.
#
#   scripts/build-mbedtls.sh [CACHE_DIR]    prints the folder with include/ and lib/
#
# CACHE_DIR defaults to $HALOVANE_CACHE, else ~/.cache/halovane. The source comes through
# apt from the machine's own mirrors (scripts/cross-library.sh). Needs dpkg-dev and make.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/cross-library.sh

version=2.28.3
config=$root/halovaned/tls/mbedtls-config.h
cache=${1:-${HALOVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halovane}}
prefix=$cache/mbedtls-$version-$(sha256sum "$config" | cut -c1-12)-mipsel
libs=(libmbedtls.a libmbedx509.a libmbedcrypto.a)
reuse_cache "$prefix" lib/libmbedcrypto.a include/mbedtls/ssl.h

begin_build build-mbedtls

say "build-mbedtls: fetching Debian's mbedtls $version source"
debian_source mbedtls "$work" "$log" || die "apt-get source mbedtls failed (dpkg-dev installed?)"
src=$(find "$work" -maxdepth 1 -type d -name "mbedtls-$version*" | head -n 1)
[ -n "$src" ] || die "apt-get source gave no mbedtls $version (the mirrors have another version)"
[ -f "$src/debian/patches/series" ] && say "build-mbedtls: Debian's patches: $(tr '\n' ' ' <"$src/debian/patches/series")"

say "build-mbedtls: building for mipsel with $(basename "$config")"
flags="-march=mips32 -mabi=32 -mhard-float -Os -fPIC -ffunction-sections -fdata-sections"
flags+=" -include $root/cmake/toolchains/mipsel-linux-gnu/receiver.h"
flags+=" -DMBEDTLS_CONFIG_FILE=\\\"$config\\\""
make -C "$src/library" -j"${HALOVANE_JOBS:-4}" CC=mipsel-linux-gnu-gcc AR=mipsel-linux-gnu-ar \
  CFLAGS="$flags" "${libs[@]}" >>"$log" 2>&1 || die "make failed"

# Into the cache whole or not at all, with the configuration it was built with.
mkdir -p "$cache"
rm -rf "$prefix.new"
mkdir -p "$prefix.new/lib" "$prefix.new/include"
for l in "${libs[@]}"; do cp "$src/library/$l" "$prefix.new/lib/"; done
cp -r "$src/include/mbedtls" "$src/include/psa" "$prefix.new/include/"
cp "$config" "$prefix.new/"
cp "$src/LICENSE" "$prefix.new/LICENSE" 2>/dev/null || true
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
echo "$prefix"
