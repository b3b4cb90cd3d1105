#!/usr/bin/env bash
# ./demo's answers that come before it builds anything: its help, and frames that don't
# fit the size given.
set -euo pipefail
demo=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/halovane-demo-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

help=$("$demo" --help)
grep -q -- "--seconds S" <<<"$help" || expect "--help does not list --seconds: $help"

# 16x16 NV12 frames are 384 bytes: 1000 bytes are two frames and a piece. Should the
# demo go on regardless, it finds a cmake that fails instead of building.
head -c 1000 /dev/zero >"$work/clip.nv12"
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
status=0
said=$(PATH="$work/bin:$PATH" CI=1 "$demo" --frames "$work/clip.nv12" --size 16x16 2>&1) ||
  status=$?
[ "$status" -eq 1 ] || expect "status $status for frames of the wrong size"
grep -q "holds 1000 bytes, not a whole number of 16x16 frames (384 bytes each)" <<<"$said" ||
  expect "no word on frames of the wrong size: $said"

exit $((failures > 0))
