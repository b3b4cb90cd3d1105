#!/usr/bin/env bash
# The receiver package's init and maintainer scripts run for real: the package of this
# build unpacked into a temporary root that its scripts point into (HALOVANE_ROOT), the
# light server recording, the grab client on a simulated receiver, every step's exit
# status checked. With "busybox" the scripts run under busybox sh with busybox's tools.
#
#   init_test.sh IPK SIM_RECEIVER SIM_PRELOAD sh|busybox
set -uo pipefail
ipk=$(realpath "$1") sim=$(realpath "$2") preload=$(realpath "$3") kind=$4
here=$(dirname "$0")
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$here/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/init-test-XXXXXX")
root=$work/root
grab=$root/usr/bin/halovane-grab server=$root/usr/bin/halovaned
grab_pid=$root/var/run/halovane-grab.pid server_pid=$root/var/run/halovaned.pid

argv0() { { tr '\0' '\n' <"/proc/$1/cmdline"; } 2>/dev/null | head -n 1; }
# The pids of the processes that run a program of the temporary root.
pids_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(argv0 "${p#/proc/}")" = "$1" ] && echo "${p#/proc/}"
  done
}
processes() { pids_of "$1" | wc -l; }
gone() { [ "$(processes "$1")" = 0 ]; }

# Whatever the scripts left running is ended, by pid.
cleanup() {
  local pid
  for pid in $(pids_of "$grab") $(pids_of "$server") $(cat "$work/logger.pid" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null
  done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$root" "$work/bin" "$work/stub"
(cd "$work" && ar x "$ipk" data.tar.gz && tar -xzf data.tar.gz -C "$root") ||
  { echo "cannot unpack $ipk" >&2; exit 1; }
mkdir -p "$root/var/run" "$root/var/log" "$root/dev"
if [ "$kind" = busybox ]; then
  busybox --install -s "$work/bin"
  shell=$work/bin/sh
else
  ln -s "$(command -v sh)" "$work/bin/sh"
  for t in cat head mv rm sleep tr kill; do ln -s "$(command -v "$t")" "$work/bin/$t"; done
  shell=/bin/sh
fi
# No update-rc.d here: the scripts must do without; the stub folder has one that records.
paths=$work/bin
cat >"$work/stub/update-rc.d" <<STUB
#!/bin/sh
echo "\$*" >>"$work/update-rc.d.log"
STUB
chmod +x "$work/stub/update-rc.d"

# An init script under the shell being tested, in the temporary root; prints its output.
service() {
  HALOVANE_ROOT=$root PATH=$paths "$shell" "$root/etc/init.d/$1" "$2" 2>&1
}
# Runs "$@" and checks its exit status and that its output holds a text.
step() {
  local what=$1 want=$2 text=$3 out status
  shift 3
  out=$("$@")
  status=$?
  echo "  $out"
  check "$what: exit status $want" same "$status" "$want"
  [ -z "$text" ] || check "$what: says \"$text\"" grep -qF -- "$text" <<<"$out"
}
set_default() {  # NAME KEY VALUE: as a user edits the shipped file
  sed -i "s|^$2=.*|$2=\"$3\"|" "$root/etc/default/$1"
  grep -qx "$2=\"$3\"" "$root/etc/default/$1"
}
wait_for() {  # FILE TEXT: at most 30 s
  local _
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

"$sim" create "$work/receiver" --model dm800se --pattern solid:81,90,240 \
  --size 1280x720 >/dev/null
record=$work/record.jsonl

echo "== switched off, as installed"
step "halovaned status, never started" 3 "not running" service halovaned status
step "halovane-grab start while START=no" 0 "not started" service halovane-grab start
check "nothing runs" gone "$grab"

echo "== the light server"
check "START=yes" set_default halovaned START yes
check "its command line" set_default halovaned ARGS "--listen 127.0.0.1:0 --record $record"
step "halovaned start" 0 "started" service halovaned start
step "halovaned status" 0 "running (pid $(cat "$server_pid"))" service halovaned status
check "the log holds its address" wait_for "$root/var/log/halovaned.log" "listening on"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$root/var/log/halovaned.log")
step "halovaned reload" 0 "reloading its configuration" service halovaned reload
check "the log tells it read the lights again" wait_for "$root/var/log/halovaned.log" "reloaded"
step "halovaned status after the reload" 0 "running (pid $(cat "$server_pid"))" \
  service halovaned status
check "its state kept on the flash, beside the lights" grep -qF -- "$root/etc/halovane/state" \
  "/proc/$(cat "$server_pid")/cmdline"
step "halovane-grab has no reload" 2 "usage" service halovane-grab reload

echo "== the grab client"
check "START=yes" set_default halovane-grab START yes
check "its command line" set_default halovane-grab ARGS "-s 127.0.0.1:$port -p 100"
# The simulated receiver's files in place of the real ones, for the program alone.
cat >>"$root/etc/default/halovane-grab" <<EOF
export SIM_RECEIVER_ROOT=$work/receiver
export LD_PRELOAD=$preload
EOF
step "halovane-grab start" 0 "started" service halovane-grab start
first=$(cat "$grab_pid")
step "halovane-grab status" 0 "running (pid $first)" service halovane-grab status
step "halovane-grab start again" 0 "already running (pid $first)" service halovane-grab start
check "one grab client" same "$(processes "$grab")" 1
check "the pid file names it still" same "$(cat "$grab_pid")" "$first"
check "the lights are recorded" wait_for "$record" '"priority": 100'
red() { tail -n 1 "$record" | grep -q '"top-1": \[2[0-9][0-9], [0-9]\{1,2\}, [0-9]\{1,2\}\]'; }
check "in the picture's red" red
check "its output is in its log" wait_for "$root/var/log/halovane-grab.log" "Connected"

step "halovane-grab restart" 0 "started" service halovane-grab restart
check "the old one is gone" test "$(argv0 "$first")" != "$grab"
check "one grab client after the restart" same "$(processes "$grab")" 1
check "a new pid" test "$(cat "$grab_pid")" != "$first"
step "halovane-grab stop" 0 "stopped" service halovane-grab stop
check "no grab client" gone "$grab"
check "the pid file is removed" test ! -e "$grab_pid"
step "halovane-grab status, stopped" 3 "not running" service halovane-grab status
step "halovane-grab stop, stopped" 0 "not running" service halovane-grab stop

echo "== output to syslog when the system has one"
socat UNIX-LISTEN:"$root/dev/log",unlink-close=0 /dev/null &
socat_pid=$!
for _ in $(seq 100); do [ -S "$root/dev/log" ] && break; sleep 0.1; done
kill "$socat_pid" 2>/dev/null
wait "$socat_pid" 2>/dev/null
cat >"$work/stub/logger" <<STUB
#!/bin/sh
echo "logger \$*" >>"$work/syslog"
echo \$\$ >"$work/logger.pid"
exec cat >>"$work/syslog"
STUB
chmod +x "$work/stub/logger"
: >"$root/var/log/halovane-grab.log"
step "halovane-grab start" 0 "started" env PATH="$work/stub:$paths" HALOVANE_ROOT="$root" \
  "$shell" "$root/etc/init.d/halovane-grab" start
check "its output goes to logger, tagged" wait_for "$work/syslog" "logger -t halovane-grab"
check "all of it" wait_for "$work/syslog" "Connected"
step "halovane-grab stop" 0 "stopped" service halovane-grab stop
check "and none to the log file" test ! -s "$root/var/log/halovane-grab.log"
ended() {  # PID: at most 30 s
  for _ in $(seq 300); do
    [ -d "/proc/$1" ] && [ "$({ cut -d' ' -f3 <"/proc/$1/stat"; } 2>/dev/null)" != Z ] || return 0
    sleep 0.1
  done
  return 1
}
check "logger ends with the program" ended "$(cat "$work/logger.pid")"
rm -f "$root/dev/log" "$work/stub/logger"

echo "== a pid file that names another program"
echo $$ >"$grab_pid"
step "status" 1 "not running, but" service halovane-grab status
step "stop" 0 "not running" service halovane-grab stop
check "the other program lives" test -d "/proc/$$"
check "the stale pid file is removed" test ! -e "$grab_pid"

echo "== a light server that cannot start"
step "halovaned stop" 0 "stopped" service halovaned stop
check "no light server" gone "$server"
check "its pid file is removed" test ! -e "$server_pid"
cp "$root/etc/halovane/lights.conf" "$work/lights.conf"
echo "nonsense" >"$root/etc/halovane/lights.conf"
step "halovaned start with a broken lights file" 1 "ended at once" service halovaned start
check "no pid file left" test ! -e "$server_pid"
check "the reason is in its log" wait_for "$root/var/log/halovaned.log" "unknown setting"
cp "$work/lights.conf" "$root/etc/halovane/lights.conf"

echo "== postinst and prerm, with update-rc.d"
# The maintainer scripts as opkg runs them.
maintainer() {  # SCRIPT PATH [NAME=VALUE...]
  local script=$1 path=$2
  shift 2
  env HALOVANE_ROOT="$root" PATH="$path" "$@" "$shell" "$work/control/$script" 2>&1
}
mkdir "$work/control"
(cd "$work" && ar x "$ipk" control.tar.gz && tar -xzf control.tar.gz -C "$work/control")
step "postinst" 0 "halovane-grab: started" maintainer postinst "$work/stub:$paths"
step "the light server runs" 0 "running" service halovaned status
step "the grab client runs" 0 "running" service halovane-grab status
check "the init links are added" same "$(cat "$work/update-rc.d.log")" \
  "$(printf '%s\n' 'halovaned defaults 89 11' 'halovane-grab defaults 90 10')"
step "prerm" 0 "halovane-grab: stopped" maintainer prerm "$work/stub:$paths"
check "no grab client" gone "$grab"
check "no light server" gone "$server"
check "no pid files" test ! -e "$grab_pid" -a ! -e "$server_pid"
check "the init links are removed after the stop" same "$(tail -n 2 "$work/update-rc.d.log")" \
  "$(printf '%s\n' '-f halovane-grab remove' '-f halovaned remove')"

echo "== postinst without update-rc.d, and offline"
rm -f "$work/update-rc.d.log"
check "START=no" set_default halovane-grab START no
step "postinst without update-rc.d" 0 "halovane-grab: not started" maintainer postinst "$paths"
check "update-rc.d was not there to call" test ! -e "$work/update-rc.d.log"
step "the light server runs" 0 "running" service halovaned status
step "prerm without update-rc.d" 0 "halovaned: stopped" maintainer prerm "$paths"
step "postinst into an image (D set)" 0 "" maintainer postinst "$work/stub:$paths" D="$work/image"
check "links in the image only" same "$(cat "$work/update-rc.d.log")" \
  "$(printf '%s\n' "-r $work/image halovaned defaults 89 11" \
    "-r $work/image halovane-grab defaults 90 10")"
check "nothing started" gone "$server"
finish
