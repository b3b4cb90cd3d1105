#!/usr/bin/env bash
# Fuzzes the capture with random register blocks and picture sizes under libFuzzer and
# AddressSanitizer for a bounded time (FUZZ_SECONDS, default 30), then the control core's
# commands as JSON (FUZZ_COMMAND_SECONDS, default 10). Fails on any crash, leak of a
# mapping or wrong result; writes a one-line summary to build-fuzz/fuzz.summary.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-fuzz
seconds=${FUZZ_SECONDS:-30}
mkdir -p "$dir"
rm -f "$dir/fuzz.summary"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DHALOVANE_SANITIZE=ON -DHALOVANE_FUZZ=ON -DHALOVANE_BENCH=OFF \
  >"$dir/fuzz-configure.log" 2>&1 || { tail -n 30 "$dir/fuzz-configure.log"; exit 1; }
cmake --build "$dir" --target capture_fuzz command_fuzz -j "${FUZZ_JOBS:-4}" \
  >"$dir/fuzz-build.log" 2>&1 || { tail -n 30 "$dir/fuzz-build.log"; exit 1; }

# Receiver folders a crashed run left behind (each with a sparse 8 GiB memory).
rm -rf "$dir"/capture-fuzz-*
corpus="$dir/fuzz-corpus"
mkdir -p "$corpus"
log="$dir/fuzz.log"
status=0
(cd "$dir" && CAPTURE_FUZZ_SEEDS=fuzz-corpus ./tests/fuzz/capture_fuzz \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=1024 \
  -print_final_stats=1 fuzz-corpus) >"$log" 2>&1 || status=$?
rm -rf "$dir"/capture-fuzz-*

runs=$(grep -E "^stat::number_of_executed_units:" "$log" | awk '{print $2}' | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
  tail -n 40 "$log"
  echo "fuzz: failed (status $status), see $log" >&2
  exit 1
fi
command_seconds=${FUZZ_COMMAND_SECONDS:-10}
mkdir -p "$dir/command-corpus"
# Seeds of every command, for the fuzzer to mutate.
i=0
for seed in '{"command":"on"}' '{"command":"brightness","percent":40}' \
  '{"command":"colour","rgb":"ff8800","priority":64,"seconds":0.5}' \
  '{"command":"effect","name":"candle","params":{"colour":"ff9329","speed":2},"seconds":3}' \
  '{"command":"clear","priority":7}' '{"command":"device","name":"tv","enabled":false}' \
  '["\u00e9\ud83d\ude00",1e5,-0.5,true,null,{}]'; do
  printf '%s' "$seed" >"$dir/command-corpus/seed-$i"
  i=$((i + 1))
done
status=0
(cd "$dir" && ./tests/fuzz/command_fuzz -max_total_time="$command_seconds" -timeout=10 \
  -max_len=4096 -print_final_stats=1 command-corpus) >"$dir/command-fuzz.log" 2>&1 || status=$?
command_runs=$(grep -E "^stat::number_of_executed_units:" "$dir/command-fuzz.log" | awk '{print $2}' |
  tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$command_runs" ]; then
  tail -n 40 "$dir/command-fuzz.log"
  echo "fuzz: the commands failed (status $status), see $dir/command-fuzz.log" >&2
  exit 1
fi
echo "$runs runs in $seconds s and $command_runs commands in $command_seconds s, no crash" \
  >"$dir/fuzz.summary"
cat "$dir/fuzz.summary"
