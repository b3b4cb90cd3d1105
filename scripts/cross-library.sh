# shellcheck shell=bash
# Sourced by the scripts that cross-build a Debian library for the receiver
# (build-microhttpd.sh, build-mosquitto.sh).
#
#   reuse_cache PREFIX FILE...        prints PREFIX and ends the script when it holds
#                                     every FILE: the library was built before
#   begin_build NAME                  a scratch folder in $work, gone at the end, with
#                                     the build's log $log; say and die speak as NAME
#   debian_source PACKAGE WORK LOG    unpacks Debian's source of PACKAGE into WORK
#
# The source comes through apt from the machine's own mirrors: a deb-src entry is made
# from each of its deb entries in a private apt folder under WORK, so nothing of the
# system's apt setup changes. dpkg-source applies Debian's patches on unpacking. Needs
# dpkg-dev. Its output goes to LOG; returns apt's status.
reuse_cache() {
  local prefix=$1 file
  shift
  for file in "$@"; do
    [ -f "$prefix/$file" ] || return 0
  done
  echo "$prefix"
  exit 0
}

begin_build() {
  build_name=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/halovane-$1-XXXXXX")
  # shellcheck disable=SC2064  # the folder as made now
  trap "rm -rf '$work'" EXIT
  log=$work/build.log
}

say() { echo "$*" >&2; }

die() {
  say "$build_name: $1"
  [ -f "$log" ] && tail -n 30 "$log" >&2
  exit 1
}

debian_source() {
  local package=$1 work=$2 log=$3 apt=$2/apt f
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  # The machine's deb entries as deb-src entries, in both of apt's forms.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  local options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
  apt-get "${options[@]}" update >>"$log" 2>&1 &&
    (cd "$work" && apt-get "${options[@]}" source "$package") >>"$log" 2>&1
}
