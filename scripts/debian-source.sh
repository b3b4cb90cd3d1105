# shellcheck shell=bash
# Fetches one of Debian's source packages through apt from the machine's own mirrors: a
# deb-src entry is made from each of its deb entries in a private apt folder, so nothing
# of the system's apt setup changes. dpkg-source applies Debian's patches on unpacking.
# Needs dpkg-dev. Sourced by the scripts that cross-build a library for the receiver.
#
#   fetch_debian_source PACKAGE WORK LOG    unpacks the source in WORK, apt's output in LOG

fetch_debian_source() {
  local package=$1 work=$2 log=$3 apt=$2/apt f
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  local aptopts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
  apt-get "${aptopts[@]}" update >"$log" 2>&1 || return 1
  (cd "$work" && apt-get "${aptopts[@]}" source "$package") >>"$log" 2>&1
}
