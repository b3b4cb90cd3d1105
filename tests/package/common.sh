# Shared by the package tests: failures counted, a work folder removed at the end.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
same() { [ "$1" = "$2" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$2" "$1" >&2; return 1; }; }
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
  echo "all checks passed"
}

# The ELF header of a binary: class, data, machine and type, as readelf names them.
elf_header() {
  readelf -h "$1" | sed -n 's/^ *\(Class\|Data\|Machine\|Type\): *//p' | tr '\n' '|'
}

# True when the header matches a pattern such as "ELF32|*little endian|*|MIPS*|".
elf_is() {
  # shellcheck disable=SC2053
  [[ "$(elf_header "$1")" == $2 ]] || { echo "$1: $(elf_header "$1")" >&2; return 1; }
}

# Every script of a package, with its shell: sh -n, busybox sh -n and shellcheck.
check_scripts() {
  local f
  for f in "$@"; do
    check "$(basename "$f"): sh -n" sh -n "$f"
    check "$(basename "$f"): busybox sh -n" busybox sh -n "$f"
    check "$(basename "$f"): shellcheck" shellcheck -s sh "$f"
  done
}
