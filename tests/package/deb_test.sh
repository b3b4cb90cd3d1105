#!/usr/bin/env bash
# The light host package read back with dpkg-deb: control fields, conffiles, every file
# with its mode and owner, the binary's ELF type, its maintainer scripts (the user and
# the writable lights folder they make), and its systemd unit verified by systemd-analyze
# in a root of its own.
#
#   deb_test.sh DEB VERSION ARCH ELF_HEADER [PACKAGE...]
# PACKAGEs: what Depends must name besides the C library (the libraries of the build).
set -uo pipefail
deb=$1 version=$2 arch=$3 elf=$4
shift 4
here=$(dirname "$0")
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$here/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/deb-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" same "$(field Package)" halovaned
check "Version, the project's" same "$(field Version)" "$version"
check "Architecture" same "$(field Architecture)" "$arch"
for f in Maintainer Section Description; do
  check "$f is given" test -n "$(field "$f")"
done
check "Depends on the C library" grep -qw libc6 <<<"$(field Depends)"
for p in "$@"; do
  check "Depends on $p" grep -qw "$p" <<<"$(field Depends)"
done

listing() { dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort -k3; }
check "the files, their modes, owned by root" same "$(listing)" "$(printf '%s\n' \
  'drwxr-xr-x root/root ./etc/' 'drwxr-xr-x root/root ./etc/default/' \
  '-rw-r--r-- root/root ./etc/default/halovaned' 'drwxr-xr-x root/root ./etc/halovane/' \
  '-rw-r--r-- root/root ./etc/halovane/lights.conf' 'drwxr-xr-x root/root ./lib/' \
  'drwxr-xr-x root/root ./lib/systemd/' 'drwxr-xr-x root/root ./lib/systemd/system/' \
  '-rw-r--r-- root/root ./lib/systemd/system/halovaned.service' \
  'drwxr-xr-x root/root ./usr/' 'drwxr-xr-x root/root ./usr/bin/' \
  '-rwxr-xr-x root/root ./usr/bin/halovanectl' '-rwxr-xr-x root/root ./usr/bin/halovaned' \
  'drwxr-xr-x root/root ./usr/lib/' 'drwxr-xr-x root/root ./usr/lib/sysusers.d/' \
  '-rw-r--r-- root/root ./usr/lib/sysusers.d/halovaned.conf' \
  'drwxr-xr-x root/root ./usr/lib/tmpfiles.d/' \
  '-rw-r--r-- root/root ./usr/lib/tmpfiles.d/halovaned.conf' \
  'drwxr-xr-x root/root ./usr/share/' \
  'drwxr-xr-x root/root ./usr/share/halovaned/' \
  '-rw-r--r-- root/root ./usr/share/halovaned/lights.conf')"

mkdir "$work/control" "$work/root"
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -x "$deb" "$work/root"
check "conffiles: the command line and the lights" same "$(cat "$work/control/conffiles")" \
  "$(printf '%s\n' /etc/default/halovaned /etc/halovane/lights.conf)"
check "usr/bin/halovaned: $elf" elf_is "$work/root/usr/bin/halovaned" "$elf"
check_scripts "$work/control/postinst" "$work/control/prerm" "$work/control/postrm"

# After installing, the two changes that open the server to the LAN are printed while
# either is still to make, and nothing once both are made; run on the package's own
# files in a root of their own.
postinst_says() { DPKG_ROOT="$work/root" sh "$work/control/postinst" configure "" 2>&1; }
check "postinst: both changes on a fresh install" same "$(postinst_says)" "$(printf '%s\n' \
  'halovaned serves this machine only. For grab clients on the LAN:' \
  '  /etc/default/halovaned:        ARGS="--listen [::]:24817"' \
  '  /etc/halovane/lights.conf:     allow 192.168.1.0/24    (your LAN)' \
  'then: systemctl restart halovaned')"
cp "$work/root/etc/default/halovaned" "$work/defaults"
sed -i 's|^ARGS=.*|ARGS="--listen [::]:24817"|' "$work/root/etc/default/halovaned"
check "postinst: the allow line alone once it listens" same "$(postinst_says | sed -n 2p)" \
  '  /etc/halovane/lights.conf:     allow 192.168.1.0/24    (your LAN)'
echo "allow 192.168.1.0/24" >>"$work/root/etc/halovane/lights.conf"
check "postinst: nothing once both are made" same "$(postinst_says)" ""
sed -i 's|^ARGS=.*|ARGS="--listen 127.0.0.1:24817"|' "$work/root/etc/default/halovaned"
check "postinst: a listen on loopback is no change" same "$(postinst_says | sed -n 2p)" \
  '  /etc/default/halovaned:        ARGS="--listen [::]:24817"'
cp "$work/defaults" "$work/root/etc/default/halovaned"

# The server's own user, and the lights file's folder its group's to write, so that the
# page saves it after a plain install.
if command -v systemd-sysusers >/dev/null; then
  group=$(awk -F: '$1 == "halovaned" { print $3 }' "$work/root/etc/group")
  check "postinst: the user halovaned" grep -q '^halovaned:' "$work/root/etc/passwd"
  check "postinst: /etc/halovane the group's, set-group-ID" same \
    "$(stat -c '%a %g' "$work/root/etc/halovane")" "2775 $group"
  check "postinst: lights.conf the group's to write" same \
    "$(stat -c '%a %g' "$work/root/etc/halovane/lights.conf")" "664 $group"
fi

# The unit among the system's own units, in the package's root, where its binary is.
unit=/lib/systemd/system/halovaned.service
cp -rn /lib/systemd/system/. "$work/root/lib/systemd/system/"
# and the system's kill, which its reload runs
mkdir -p "$work/root/bin" && cp "$(type -P kill)" "$work/root/bin/kill"
verify=$(systemd-analyze verify --root="$work/root" "$unit" 2>&1)
check "systemd-analyze verify: no complaint" same "$verify" ""
unit_has() { grep -qx "$1" "$work/root$unit"; }
# shellcheck disable=SC2016
for line in DynamicUser=yes SupplementaryGroups=dialout NoNewPrivileges=yes \
  ProtectSystem=strict ProtectHome=yes PrivateTmp=yes ReadWritePaths=/etc/halovane \
  'ExecStart=/usr/bin/halovaned --config /etc/halovane/lights.conf --state /var/lib/halovaned/state $ARGS' \
  'ExecReload=/bin/kill -HUP $MAINPID' \
  EnvironmentFile=-/etc/default/halovaned; do
  check "the unit: $line" unit_has "$line"
done
# The figure systemd gives for the unit's exposure, for the record.
systemd-analyze security --offline=yes --root="$work/root" "$unit" 2>/dev/null | grep -i "overall"
finish
