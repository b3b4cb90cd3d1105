#!/usr/bin/env bash
# Runs scripts/check-receiver-build.sh against small files that each break one of its
# rules, and one that breaks none.
#
#   check-receiver-build_test.sh CHECK_SCRIPT FIXTURE_DIR
set -u
check=$1
dir=$2
failures=0

# expect PATH STATUS PATTERN...: the check of PATH ends with STATUS and prints each
# extended regular expression PATTERN.
expect() {
  local file=$1 want=$2 output status pattern
  shift 2
  output=$("$check" "$file" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $file: status $status, expected $want; output:"
    echo "$output"
    failures=$((failures + 1))
  fi
  for pattern in "$@"; do
    if ! grep -qE -- "$pattern" <<<"$output"; then
      echo "FAIL $file: no line matches '$pattern' in:"
      echo "$output"
      failures=$((failures + 1))
    fi
  done
}

expect "$dir/receiver-good" 0 \
  '^  receiver-good +MIPS32 o32 hard float; needs GLIBC_2\.[0-9.]+ GLIBCXX_3\.4\.[0-9]+ CXXABI_1\.3(\.[0-9]+)? GCC_3\.0; stripped [0-9]+ bytes$'
expect "$dir/libreceiver-bad-isa.so" 1 \
  '^FAILED libreceiver-bad-isa\.so: ISA in the header is mips32r2 \(0x7[0-9a-f]+\), not mips32$' \
  '^FAILED libreceiver-bad-isa\.so: ISA in the ABI flags is MIPS32r2, not MIPS32$'
instructions=()
for mnemonic in ext ins seb seh wsbh ror rorv di ei rdpgpr wrpgpr synci mfhc1 mthc1 \
  madd.d msub.s nmadd.d nmsub.s lwxc1 swxc1 ldxc1 sdxc1 luxc1 suxc1; do
  instructions+=("^FAILED libreceiver-bad-instructions\.so: instruction release 1 lacks: ${mnemonic/./\\.} .* at 0x[0-9a-f]+ in <BadInstructions>$")
done
expect "$dir/libreceiver-bad-instructions.so" 1 "${instructions[@]}"
expect "$dir/libreceiver-bad-glibc.so" 1 \
  '^FAILED libreceiver-bad-glibc\.so: needs GLIBC_2\.34, newer than GLIBC_2\.19: closefrom$'
expect "$dir/libreceiver-bad-libstdcxx.so" 1 \
  'needs GLIBCXX_3\.4\.21, newer than GLIBCXX_3\.4\.20: _ZNSt13runtime_errorC1EPKc$' \
  'needs CXXABI_1\.3\.9, newer than CXXABI_1\.3\.8: _ZdlPvj$'
expect "$dir/libreceiver-bad-libgcc.so" 1 \
  'needs GCC_7\.0\.0, newer than GCC_4\.7\.0: __divmoddi4$'

# Only what breaks a rule is reported: the good file beside a bad one.
expect_both=$("$check" "$dir/receiver-good" "$dir/libreceiver-bad-glibc.so" 2>&1)
if [ "$(grep -c '^FAILED' <<<"$expect_both")" -ne 1 ] || ! grep -q '^  receiver-good ' <<<"$expect_both"; then
  echo "FAIL good and bad together:"
  echo "$expect_both"
  failures=$((failures + 1))
fi

# A build folder without the files a box gets.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
output=$("$check" "$empty" 2>&1)
status=$?
for file in halovane-grab libhalovane.so halovaned halovanectl; do
  if ! grep -q "^FAILED $file: no such file" <<<"$output"; then
    echo "FAIL empty build folder: $file not reported missing in:"
    echo "$output"
    failures=$((failures + 1))
  fi
done
[ "$status" -eq 1 ] || { echo "FAIL empty build folder: status $status"; failures=$((failures + 1)); }

# A file that is no ELF file at all.
echo "not a program" >"$empty/notes.txt"
expect "$empty/notes.txt" 1 '^FAILED notes\.txt: not an ELF file'

[ "$failures" -eq 0 ] && echo "check-receiver-build: all cases as expected"
exit $((failures > 0))
