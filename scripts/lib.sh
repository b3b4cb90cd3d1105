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
  # certificates of the TLS cases; Avahi's client library for the announcement
  libmosquitto-dev mosquitto mosquitto-clients openssl libavahi-client-dev
  # the packages and their tests: ar, readelf, dpkg-shlibdeps, systemd-analyze, shells
  binutils dpkg-dev systemd shellcheck busybox socat
  # the instruction counts and system calls of bench/count-instructions.sh
  valgrind strace
)

step() { echo "== $*"; }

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
