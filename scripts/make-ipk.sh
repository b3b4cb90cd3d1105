#!/usr/bin/env bash
# The receiver package, opkg's format: an ar archive of debian-binary, control.tar.gz
# and data.tar.gz, made from a build's install with ar, tar and gzip. The build's
# `ipk` target runs it:
#
#   cmake --build build-mipsel --target ipk     gives build-mipsel/halovane-grab_VERSION_mips32el.ipk
#
#   scripts/make-ipk.sh BUILD_DIR VERSION ARCH OUTPUT_DIR [MAINTAINER]
set -euo pipefail
[ $# -ge 4 ] || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(realpath "$1") version=$2 arch=$3 out=$(realpath "$4")
maintainer=${5:-halovane-grab developers}
here=$(cd "$(dirname "$0")/.." && pwd)
receiver=$here/packaging/receiver
umask 022

work=$(mktemp -d "${TMPDIR:-/tmp}/halovane-ipk-XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$work/data control=$work/control
mkdir -p "$data" "$control"

for component in grab server; do
  DESTDIR=$data "${CMAKE:-cmake}" --install "$build" --prefix /usr --component "$component" --strip >/dev/null
done
mkdir -p "$data/etc/init.d" "$data/etc/default"
# shellcheck disable=SC2016
sed -e 's/@NAME@/halovane-grab/g' -e 's/@SUMMARY@/halovane-grab, the grab client/' \
  -e 's/ @OPTIONS@//' -e 's/@RELOAD_USAGE@//' -e '/@RELOAD_CASE@/d' \
  "$receiver/init.in" >"$data/etc/init.d/halovane-grab"
# shellcheck disable=SC2016
sed -e 's/@NAME@/halovaned/g' -e 's/@SUMMARY@/halovaned, the light server/' \
  -e 's|@OPTIONS@|--config "$ROOT/etc/halovane/lights.conf" --state "$ROOT/etc/halovane/state"|' \
  -e 's/@RELOAD_USAGE@/|reload/' -e 's/@RELOAD_CASE@/reload) do_reload ;;/' \
  "$receiver/init.in" >"$data/etc/init.d/halovaned"
chmod 0755 "$data"/etc/init.d/*
install -m 0644 "$receiver/halovane-grab.default" "$data/etc/default/halovane-grab"
install -m 0644 "$receiver/halovaned.default" "$data/etc/default/halovaned"

# Depends: the packages of the receiver images that hold the libraries the binaries
# need; a library without a known package stops the build of the package.
depends=()
while read -r needed; do
  case $needed in
    libc.so.* | libm.so.* | libpthread.so.* | libdl.so.* | librt.so.* | ld.so.*) p=libc6 ;;
    libstdc++.so.6) p=libstdc++6 ;;
    libgcc_s.so.1) p=libgcc1 ;;
    libmicrohttpd.so.12) p=libmicrohttpd12 ;;  # the web view, where the build has it
    libmosquitto.so.1) p=libmosquitto1 ;;        # MQTT, likewise
    libssl.so.3 | libcrypto.so.3) p=libssl3 ;;   # Hue's TLS where the build takes OpenSSL
    *) echo "make-ipk.sh: no package known for $needed" >&2; exit 1 ;;
  esac
  [[ " ${depends[*]} " == *" $p "* ]] || depends+=("$p")
done < <(for f in "$data"/usr/bin/* "$data"/usr/lib/*.so; do
  readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)

list=$(IFS=,; echo "${depends[*]}")
text=$(<"$receiver/control.in")
text=${text//@VERSION@/"$version"}
text=${text//@ARCH@/"$arch"}
text=${text//@MAINTAINER@/"$maintainer"}
text=${text//@DEPENDS@/"${list//,/, }"}
echo "$text" >"$control/control"
install -m 0644 "$receiver/conffiles" "$control/conffiles"
install -m 0755 "$receiver/postinst" "$receiver/prerm" "$control/"
while read -r f; do
  [ -f "$data$f" ] || { echo "make-ipk.sh: conffile $f is not in the package" >&2; exit 1; }
done <"$control/conffiles"

pack() {
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner -C "$1" -cf - . | gzip -9n >"$2"
}
pack "$control" "$work/control.tar.gz"
pack "$data" "$work/data.tar.gz"
echo "2.0" >"$work/debian-binary"
ipk=$out/halovane-grab_${version}_${arch}.ipk
rm -f "$ipk"
(cd "$work" && ar -rcD "$ipk" debian-binary control.tar.gz data.tar.gz)
echo "$ipk"
