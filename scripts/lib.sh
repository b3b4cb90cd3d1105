# shellcheck shell=bash
# Shared by ./check, ./demo and the scripts of bench/ and scripts/.

# Debian packages the builds, the tests, the demo and the benchmarks need.
HALOVANE_PACKAGES=(
  cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mipsel-linux-gnu qemu-user clang libclang-rt-14-dev ncurses-bin
  binutils-mipsel-linux-gnu ola ola-python ffmpeg
  # the web view and its tests: the HTTP library, Python's http.client, a real browser
  libmicrohttpd-dev python3 chromium
  # home automation and its tests: MQTT's library, a real broker and its clients, the
  # certificates of the TLS cases
  libmosquitto-dev mosquitto mosquitto-clients openssl
  # the packages and their tests: ar, readelf, dpkg-shlibdeps, systemd-analyze, shells
  binutils dpkg-dev systemd shellcheck busybox socat
  # the receiver's libmicrohttpd and mbedTLS, built from Debian's source packages
  make
  # Hue bridges: TLS and DTLS on the PC build; the tests' stand-in bridge and stream use
  # python3 and openssl, listed above
  libssl-dev
  # the instruction counts and system calls of bench/count-instructions.sh
  valgrind strace
)

step() { echo "== $*"; }

# The receiver build's configure arguments for its web view, MQTT and Hue bridges: Debian's
# libmicrohttpd, libmosquitto and mbedTLS cross-built once into the cache
# (scripts/build-microhttpd.sh, build-mosquitto.sh, build-mbedtls.sh), each left out when
# it fails.
receiver_library_args() {
  local prefix args=()
  if prefix=$(scripts/build-microhttpd.sh); then
    args+=("-DMHD_INCLUDE_DIR=$prefix/include" "-DMHD_LIBRARY=$prefix/lib/libmicrohttpd.a")
  else
    echo "mipsel: no libmicrohttpd for the receiver; its halovaned is built without the web view" >&2
  fi
  if prefix=$(scripts/build-mosquitto.sh); then
    args+=("-DMOSQUITTO_INCLUDE_DIR=$prefix/include"
      "-DMOSQUITTO_LIBRARY=$prefix/lib/libmosquitto.a")
  else
    echo "mipsel: no libmosquitto for the receiver; its halovaned is built without MQTT" >&2
  fi
  if prefix=$(scripts/build-mbedtls.sh); then
    args+=("-DMBEDTLS_DIR=$prefix")
  else
    echo "mipsel: no mbedTLS for the receiver; its halovaned reaches no Hue bridge" >&2
  fi
  echo "${args[*]}"
}

# A time in seconds as people read it: "42 s", "3 min 05 s", "1 h 02 min".
duration() {
  local s=$1
  if [ "$s" -lt 60 ]; then
    echo "$s s"
  elif [ "$s" -lt 3600 ]; then
    printf '%d min %02d s\n' $((s / 60)) $((s % 60))
  else
    printf '%d h %02d min\n' $((s / 3600)) $((s % 3600 / 60))
  fi
}

# The last count of work done that a log shows: ninja's "[n/m]", or ctest's "n/m Test".
progress_count() {
  [ -f "$1" ] || return 0
  local count
  count=$(grep -oE '^\[[0-9]+/[0-9]+\]|^ *[0-9]+/[0-9]+ Test' "$1" | tail -n 1 | tr -d ' ') || true
  case "$count" in
    *Test) echo "[${count%Test} tests]" ;;
    *) echo "$count" ;;
  esac
}

# timed_step [--watch FILE] NAME LOG COMMAND...: "== NAME", then COMMAND with its output
# in LOG (- for the terminal). While it runs, a line every HALOVANE_PROGRESS_SECONDS (30)
# seconds with the time so far and the count in FILE (LOG unless given), so that a long
# build is never silent; at the end a line with its time, which is also left in
# $step_seconds. Returns COMMAND's status.
timed_step() {
  local watch=""
  if [ "$1" = --watch ]; then
    watch=$2
    shift 2
  fi
  local name=$1 log=$2
  shift 2
  [ -n "$watch" ] || watch=$log
  step "$name"
  local start=$EPOCHSECONDS every=${HALOVANE_PROGRESS_SECONDS:-30} status=0 watcher
  (
    # Ends with the step, or with the script however it ends, and takes its sleep along.
    local next=$((start + every)) parent=$$ sleeper=""
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    while kill -0 "$parent" 2>/dev/null; do
      sleep 1 &
      sleeper=$!
      wait "$sleeper"
      if [ "$EPOCHSECONDS" -ge "$next" ]; then
        local count
        count=$(progress_count "$watch")
        echo "   $name, $(duration $((EPOCHSECONDS - start))) so far${count:+ $count}"
        next=$((next + every))
      fi
    done
  ) &
  watcher=$!
  if [ "$log" = - ]; then
    "$@" || status=$?
  else
    "$@" >"$log" 2>&1 || status=$?
  fi
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  step_seconds=$((EPOCHSECONDS - start))
  if [ "$status" -eq 0 ]; then
    echo "   $name took $(duration "$step_seconds")"
  else
    echo "   $name failed after $(duration "$step_seconds")"
  fi
  return "$status"
}

# A scratch folder in $work and background processes in $pids (append their pids), both
# gone when the script ends, however it ends.
make_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/halovane-$1-XXXXXX")
  pids=()
  trap end_scratch EXIT
}

end_scratch() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Waits until FILE, the light server's output, names the port it listens on on loopback
# (at most SECONDS, 10 unless given) and prints it; false when it does not.
server_port() {
  local i port
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1")
    [ -n "$port" ] && echo "$port" && return 0
    sleep 0.05
  done
  return 1
}

fail() {
  echo "FAILED: $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then tail -n 40 "$2" >&2; fi
  exit 1
}

ensure_packages() {
  local missing=()
  for p in "${HALOVANE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    fail "missing packages: ${missing[*]}; run as root or install them with apt-get"
  fi
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
}
