#!/usr/bin/env bash
# The receiver package read back with ar, tar and dpkg-deb: its members in order, the
# control fields, the conffiles, every file with its mode and owner, the binaries' ELF
# type and every script checked.
#
#   ipk_test.sh IPK VERSION ARCH ELF_HEADER
set -uo pipefail
ipk=$1 version=$2 arch=$3 elf=$4
here=$(dirname "$0")
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$here/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ipk-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

check "the members: debian-binary, control.tar.gz, data.tar.gz, in that order" \
  same "$(ar t "$ipk")" "$(printf 'debian-binary\ncontrol.tar.gz\ndata.tar.gz')"
(cd "$work" && ar x "$ipk")
check "debian-binary holds 2.0 and a newline" cmp -s "$work/debian-binary" <(printf '2.0\n')

listing() { tar -tvzf "$1" --numeric-owner | awk '{ print $1, $2, $6 }' | sort -k3; }
check "control.tar.gz: the files, their modes, owned by root" same "$(listing "$work/control.tar.gz")" \
  "$(printf '%s\n' 'drwxr-xr-x 0/0 ./' '-rw-r--r-- 0/0 ./conffiles' '-rw-r--r-- 0/0 ./control' \
    '-rwxr-xr-x 0/0 ./postinst' '-rwxr-xr-x 0/0 ./prerm')"
check "data.tar.gz: the files, their modes, owned by root" same \
  "$(listing "$work/data.tar.gz")" "$(printf '%s\n' \
    'drwxr-xr-x 0/0 ./' 'drwxr-xr-x 0/0 ./etc/' 'drwxr-xr-x 0/0 ./etc/default/' \
    '-rw-r--r-- 0/0 ./etc/default/halovane-grab' '-rw-r--r-- 0/0 ./etc/default/halovaned' \
    'drwxr-xr-x 0/0 ./etc/halovane/' '-rw-r--r-- 0/0 ./etc/halovane/lights.conf' \
    'drwxr-xr-x 0/0 ./etc/init.d/' '-rwxr-xr-x 0/0 ./etc/init.d/halovane-grab' \
    '-rwxr-xr-x 0/0 ./etc/init.d/halovaned' 'drwxr-xr-x 0/0 ./usr/' 'drwxr-xr-x 0/0 ./usr/bin/' \
    '-rwxr-xr-x 0/0 ./usr/bin/halovane-grab' '-rwxr-xr-x 0/0 ./usr/bin/halovanectl' \
    '-rwxr-xr-x 0/0 ./usr/bin/halovaned' \
    'drwxr-xr-x 0/0 ./usr/lib/' '-rw-r--r-- 0/0 ./usr/lib/libhalovane.so' \
    'drwxr-xr-x 0/0 ./usr/share/' 'drwxr-xr-x 0/0 ./usr/share/halovaned/' \
    '-rw-r--r-- 0/0 ./usr/share/halovaned/lights.conf')"

field() { dpkg-deb -f "$ipk" "$1" 2>/dev/null; }
check "Package" same "$(field Package)" halovane-grab
check "Version, the project's" same "$(field Version)" "$version"
check "Architecture" same "$(field Architecture)" "$arch"
for f in Maintainer Section Description; do
  check "$f is given" test -n "$(field "$f")"
done
mkdir "$work/control" "$work/data"
tar -xzf "$work/control.tar.gz" -C "$work/control"
tar -xzf "$work/data.tar.gz" -C "$work/data"

# A build whose web view, MQTT or TLS are shared libraries (not the receiver's, whose are
# static) links its halovaned to them: their packages may, and then must, be named.
optional=(libmicrohttpd.so.12:libmicrohttpd12 libmosquitto.so.1:libmosquitto1
  libssl.so.3:libssl3 libcrypto.so.3:libssl3)
needed=$(readelf -d "$work/data/usr/bin/halovaned")
wanted=()
for pair in "${optional[@]}"; do
  grep -qF "[${pair%%:*}]" <<<"$needed" && wanted+=("${pair#*:}")
done
depends_known() {
  local d w
  for d in $(field Depends | tr ',' ' '); do
    case " libc6 libgcc1 libstdc++6 ${wanted[*]} " in
      *" $d "*) ;;
      *) echo "unexpected dependency $d" >&2; return 1 ;;
    esac
  done
  field Depends | grep -qw libc6 || return 1
  for w in "${wanted[@]}"; do
    field Depends | grep -qw "$w" || { echo "no $w, though halovaned needs it" >&2; return 1; }
  done
}
check "Depends only on libc6, libgcc1 and libstdc++6, which every image has, and the libraries of the web view and MQTT where the build has them shared" depends_known
check "conffiles: the settings and the lights" same "$(cat "$work/control/conffiles")" \
  "$(printf '%s\n' /etc/default/halovane-grab /etc/default/halovaned /etc/halovane/lights.conf)"

for b in usr/bin/halovane-grab usr/bin/halovaned usr/lib/libhalovane.so; do
  check "$b: $elf" elf_is "$work/data/$b" "$elf"
done
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
# shellcheck disable=SC2016
check "halovane-grab finds the library beside it and in ../lib" \
  same "$(runpath "$work/data/usr/bin/halovane-grab")" '$ORIGIN:$ORIGIN/../lib'

if [ "$arch" = mips32el ]; then
  check "the packaged binaries are fit for a receiver" "$here/../../scripts/check-receiver-build.sh" \
    "$work/data/usr/bin/halovane-grab" "$work/data/usr/bin/halovaned" \
    "$work/data/usr/lib/libhalovane.so"
fi

check_scripts "$work/data/etc/init.d/halovane-grab" "$work/data/etc/init.d/halovaned" \
  "$work/control/postinst" "$work/control/prerm"
check "the package script: shellcheck" shellcheck "$here/../../scripts/make-ipk.sh"
finish
