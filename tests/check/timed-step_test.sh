#!/usr/bin/env bash
# The timed steps of scripts/lib.sh that ./check prints: the step's line, a line with the
# time so far and the count its log shows while it runs, its time at the end, its status.
#   timed-step_test.sh LIB.SH
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
source "$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/timed-step-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # DESCRIPTION COMMAND...: counts a failure when COMMAND fails
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what" >&2
    failures=$((failures + 1))
  fi
}

# Waits, at most 20 s, until FILE holds a line matching the extended expression.
wait_for_line() {
  local i
  for ((i = 0; i < 200; i++)); do
    grep -qE "$2" "$1" && return 0
    sleep 0.1
  done
  echo "no line /$2/ in $1 after 20 s" >&2
  return 1
}

# A build that goes on only once the step has shown each of its counts.
out=$work/out
slow_build() {
  echo "[1/3] Building one"
  wait_for_line "$out" '\[1/3\]$' || return 9
  echo "[2/3] Building two"
  wait_for_line "$out" '\[2/3\]$' || return 9
  echo "[3/3] Linking"
}

status=0
HALOVANE_PROGRESS_SECONDS=1 timed_step "demo: build" "$work/build.log" slow_build >"$out" ||
  status=$?
check "the step ends with its command's status 0, not $status" [ "$status" -eq 0 ]
check "the step's line comes first" [ "$(head -n 1 "$out")" = "== demo: build" ]
check "a line with the time so far shows the first count" \
  grep -qE '^   demo: build, [0-9]+ s so far \[1/3\]$' "$out"
check "a later line shows the next count" \
  grep -qE '^   demo: build, [0-9]+ s so far \[2/3\]$' "$out"
check "the last line holds the step's time" \
  grep -qE '^   demo: build took [0-9]+ s$' <(tail -n 1 "$out")
check "the time is left for the caller" [ "$step_seconds" -ge 1 ]
lacks() { ! grep -q "$1" "$2"; }
check "the command's output is in the log" grep -qx '\[3/3\] Linking' "$work/build.log"
check "and not on the terminal" lacks Linking "$out"
# Nothing prints once the step has ended.
lines=$(wc -l <"$out")
sleep 2.5
check "no line comes after the step's end" [ "$(wc -l <"$out")" -eq "$lines" ]

status=0
timed_step "demo: check" - sh -c 'echo "on the terminal"; exit 3' >"$out" || status=$?
check "a failing command's status comes back (3, got $status)" [ "$status" -eq 3 ]
check "with - its output goes to the terminal" grep -qx "on the terminal" "$out"
check "a failure says so with its time" \
  grep -qE '^   demo: check failed after [0-9]+ s$' <(tail -n 1 "$out")

# The count a log shows: ninja's last [n/m], ctest's last n/m, nothing for other logs.
printf '[1/9] a\n[2/9] b\nwarning: [3/4] in a message\n' >"$work/ninja.log"
printf 'Test project\n    Start 3: x\n  1/12 Test  #3: x ... Passed\n 10/12 Test #5: y ... Passed\n' \
  >"$work/ctest.log"
printf 'CPack: - package: x.deb generated.\n' >"$work/other.log"
while read -r file expected; do
  got=$(progress_count "$work/$file")
  check "the count of $file is '$expected', not '$got'" [ "$got" = "${expected//_/ }" ]
done <<'CASES'
ninja.log [2/9]
ctest.log [10/12_tests]
other.log
missing.log
CASES

while read -r seconds expected; do
  got=$(duration "$seconds")
  check "$seconds s reads '$expected', not '$got'" [ "$got" = "${expected//_/ }" ]
done <<'CASES'
0 0_s
59 59_s
60 1_min_00_s
754 12_min_34_s
3599 59_min_59_s
3600 1_h_00_min
7380 2_h_03_min
CASES

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
