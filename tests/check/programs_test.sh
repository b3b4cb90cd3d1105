#!/usr/bin/env bash
# The build's target for the programs alone: the grab client, the client library, the
# light server (and its control tool where the build has one), and nothing of the tests.
#   programs_test.sh NINJA BUILD
set -euo pipefail
ninja=$1 build=$2

query=$("$ninja" -C "$build" -t query programs) || { echo "no target programs" >&2; exit 1; }
# The direct inputs: the lines between "input: phony" and "outputs:".
direct=$(echo "$query" | sed -n '/^  input:/,/^  outputs:/p' | sed '1d;$d' | tr -d ' ' | sort)
expected=$(printf '%s\n' halovane-grab halovaned libhalovane.so | sort)
extra=$(comm -13 <(echo "$expected") <(echo "$direct") | grep -vx halovanectl || true)
missing=$(comm -23 <(echo "$expected") <(echo "$direct"))
status=0
if [ -n "$missing" ]; then
  echo "programs lacks: $missing" >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "programs also builds: $extra" >&2
  status=1
fi
# Nothing it needs, however indirectly, comes from the tests, the benchmarks or the
# simulated receiver.
strays=$("$ninja" -C "$build" -t inputs programs | grep -E '(^|/)(tests|bench|sim)/|gtest|gmock|benchmark' || true)
if [ -n "$strays" ]; then
  echo "programs needs what only the tests need:" >&2
  echo "$strays" | head -n 20 >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "programs: $(echo "$direct" | tr '\n' ' ')"
exit "$status"
