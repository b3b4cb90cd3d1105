#!/usr/bin/env bash
# Checks that what the receiver build ships runs on the boxes: Broadcom cores that are
# MIPS32 release 1, with a C library as old as glibc 2.19 and the libstdc++ and libgcc_s
# of GCC 4.9.
#
#   scripts/check-receiver-build.sh BUILD_DIR     the files a box gets, in that build
#   scripts/check-receiver-build.sh FILE...       the named ELF files
#
# Fails when a file is not 32-bit little-endian o32 hard-float MIPS, when its header or
# its ABI flags name an ISA other than MIPS32 release 1, when its code holds an
# instruction release 1 lacks, or when it needs a symbol version newer than a box has.
# Each failure names the file and the offending instruction or symbol. On success it
# prints, per file, the ISA, the highest versions needed and the stripped size.
set -euo pipefail

cross=mipsel-linux-gnu-
shipped=(halovane-grab libhalovane.so halovaned halovanectl)

# Newest versions a box provides, per version prefix. GCC_4.7.0 is the newest version
# node of GCC 4.9's libgcc_s on MIPS.
declare -A baseline=([GLIBC]=2.19 [GLIBCXX]=3.4.20 [CXXABI]=1.3.8 [GCC]=4.7.0)

# Instructions a release 1 core lacks. Their encodings are reserved there, so the core
# raises an illegal instruction. rdhwr is missing from the list on purpose: the kernel
# emulates it on release 1 for thread-local storage.
r2_only='^(ext|ins|seb|seh|wsbh|rotr|rotrv|ror|rorv|di|ei|rdpgpr|wrpgpr|synci|mfhc1|mthc1|jr\.hb|jalr\.hb'
r2_only+='|(madd|msub|nmadd|nmsub)\.[sdp].*|(lw|sw|ld|sd|lu|su)xc1|prefx|(recip|rsqrt)\..*'
r2_only+='|cvt\.(l\.[sd]|[sd]\.l|s\.p[lu])|(round|trunc|ceil|floor)\.l\..*|[a-z.]*\.ps)$'

failures=0
fail() {
  echo "FAILED $1: $2" >&2
  failures=$((failures + 1))
}

# Whether version $1 is newer than version $2 (dotted numbers).
newer() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$1" ]; }

# Returns 1 when the file is no ELF file at all, and nothing else can be checked.
check_header() {
  local file=$1 name=$2 header flags arch
  if ! header=$("${cross}readelf" -h "$file" 2>&1); then
    fail "$name" "not an ELF file: ${header##*: }"
    return 1
  fi
  grep -q 'Class: *ELF32' <<<"$header" || fail "$name" "not a 32-bit ELF file"
  grep -q 'Data: .*little endian' <<<"$header" || fail "$name" "not little-endian"
  grep -q 'Machine: *MIPS' <<<"$header" || fail "$name" "not a MIPS file"
  flags=$(sed -n 's/^ *Flags: *\(0x[0-9a-f]*\).*/\1/p' <<<"$header")
  # EF_MIPS_ARCH: 5 is MIPS32, 7 MIPS32r2, 9 MIPS32r6. EF_MIPS_ABI 1 is o32.
  arch=$(((flags >> 28) & 0xf))
  [ "$arch" -eq 5 ] ||
    fail "$name" "ISA in the header is $(sed -n 's/^ *Flags:.*, \(mips[^,]*\)$/\1/p' <<<"$header") ($flags), not mips32"
  [ $(((flags >> 12) & 0xf)) -eq 1 ] || fail "$name" "ABI in the header is not o32 ($flags)"
  local attributes
  attributes=$("${cross}readelf" -A "$file")
  grep -q 'Tag_GNU_MIPS_ABI_FP: Hard float' <<<"$attributes" ||
    fail "$name" "not hard float: $(grep 'ABI_FP' <<<"$attributes" || echo 'no FP ABI tag')"
  local isa
  isa=$(sed -n 's/^ISA: *//p' <<<"$attributes")
  [ -z "$isa" ] || [ "$isa" = MIPS32 ] || fail "$name" "ISA in the ABI flags is $isa, not MIPS32"
}

check_code() {
  local file=$1 name=$2 line
  # Decoded as release 2, so that its instructions show by name rather than as words
  # (objdump names rotr and rotrv ror and rorv). One line per kind of instruction: the
  # first place it occurs and how many more there are.
  while read -r line; do
    fail "$name" "instruction release 1 lacks: $line"
  done < <("${cross}objdump" -d --no-show-raw-insn -m mips:isa32r2 "$file" |
    awk -F'\t' -v re="$r2_only" '
      /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ /, "", fn); sub(/:$/, "", fn) }
      NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ && $2 ~ re {
        if (!($2 in first)) {
          addr = $1; gsub(/[ :]/, "", addr)
          first[$2] = $2 " " $3 " at 0x" addr " in " fn; order[n++] = $2
        }
        count[$2]++
      }
      END {
        for (i = 0; i < n; i++) {
          m = order[i]; more = count[m] - 1
          print first[m] (more ? " and " more " more" : "")
        }
      }')
}

# Leaves the highest needed version per prefix in $highest, as PREFIX_VERSION words.
check_versions() {
  local file=$1 name=$2 symbols needed
  # Undefined dynamic symbols carry their version as name@VERSION.
  symbols=$("${cross}readelf" -W --dyn-syms "$file" |
    awk '$7 == "UND" && $8 ~ /@/ { sub(/ .*/, "", $8); print $8 }' | sort -u)
  needed=$("${cross}readelf" -W -V "$file" |
    sed -n '/\.gnu\.version_r/,$ s/.*Name: \([A-Z]*_[0-9.]*\) .*/\1/p' | sort -u)
  local top_versions=()
  for prefix in GLIBC GLIBCXX CXXABI GCC; do
    local top="" version
    while read -r version; do
      [ -n "$version" ] || continue
      if newer "$version" "${baseline[$prefix]}"; then
        local users
        users=$(grep "@${prefix}_${version}$" <<<"$symbols" | sed 's/@.*//' | tr '\n' ' ')
        fail "$name" "needs ${prefix}_$version, newer than ${prefix}_${baseline[$prefix]}: ${users% }"
      fi
      if [ -z "$top" ] || newer "$version" "$top"; then top=$version; fi
    done < <(sed -n "s/^${prefix}_//p" <<<"$needed")
    [ -z "$top" ] || top_versions+=("${prefix}_$top")
  done
  highest="${top_versions[*]:-none}"
}

stripped_size() {
  local copy
  copy=$(mktemp)
  "${cross}strip" -o "$copy" "$1"
  stat -c %s "$copy"
  rm -f "$copy"
}

files=()
if [ $# -eq 1 ] && [ -d "$1" ]; then
  for f in "${shipped[@]}"; do files+=("$1/$f"); done
else
  files=("$@")
fi
[ ${#files[@]} -gt 0 ] || { echo "usage: $0 BUILD_DIR | FILE..." >&2; exit 2; }

for file in "${files[@]}"; do
  name=$(basename "$file")
  if [ ! -f "$file" ]; then
    fail "$name" "no such file: $file"
    continue
  fi
  before=$failures
  check_header "$file" "$name" || continue
  check_code "$file" "$name"
  check_versions "$file" "$name"
  [ "$failures" -eq "$before" ] || continue
  printf '  %-16s MIPS32 o32 hard float; needs %s; stripped %s bytes\n' \
    "$name" "$highest" "$(stripped_size "$file")"
done

if [ "$failures" -gt 0 ]; then
  echo "receiver build check: $failures failure(s)" >&2
  exit 1
fi
