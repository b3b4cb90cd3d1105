#!/usr/bin/env bash
# The real grab client against the simulated receiver (a moving 1280x720 picture) and
# the light server, for a while at the default interval and at -i 0.01: its CPU share,
# its peak memory and the frame rate the server saw. Prints figures; asserts nothing.
#
#   bench/run-grab.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-build}
seconds=${2:-10}
for f in halovane-grab halovaned sim-receiver; do
  [ -x "$build/$f" ] || { echo "no $build/$f: build first (./check host)" >&2; exit 1; }
done

make_scratch bench

"$build/sim-receiver" create "$work/rx" --model dm800se --pattern moving --size 1280x720 >/dev/null
"$build/sim-receiver" play "$work/rx" --pattern moving >/dev/null 2>&1 &
pids+=($!)

ticks=$(getconf CLK_TCK)
printf "%-14s %10s %14s %16s\n" "interval" "CPU share" "peak memory" "frames/s at server"
for interval in default 0.01; do
  record="$work/record-$interval.jsonl"
  "$build/halovaned" --listen 127.0.0.1:0 --record "$record" >"$work/server.out" 2>/dev/null &
  server=$!
  pids+=("$server")
  port=$(server_port "$work/server.out") || { echo "the light server did not start" >&2; exit 1; }

  args=(-s "127.0.0.1:$port")
  [ "$interval" = default ] || args+=(-i "$interval")
  TERM=dumb "$build/sim-receiver" exec "$work/rx" -- "$build/halovane-grab" "${args[@]}" \
    >/dev/null 2>&1 &
  grab=$!
  sleep 1  # connected and past start-up
  start_lines=$(wc -l <"$record")
  start_cpu=$(awk '{print $14 + $15}' "/proc/$grab/stat")
  start=$(date +%s.%N)
  sleep "$seconds"
  end=$(date +%s.%N)
  end_cpu=$(awk '{print $14 + $15}' "/proc/$grab/stat")
  end_lines=$(wc -l <"$record")
  peak=$(awk '/VmHWM/ {print $2 " " $3}' "/proc/$grab/status")
  kill -TERM "$grab"
  wait "$grab" 2>/dev/null || true
  kill -TERM "$server"
  wait "$server" 2>/dev/null || true

  awk -v i="$interval" -v c0="$start_cpu" -v c1="$end_cpu" -v t="$ticks" -v s="$start" \
    -v e="$end" -v l0="$start_lines" -v l1="$end_lines" -v m="$peak" 'BEGIN {
      wall = e - s
      printf "%-14s %9.1f%% %14s %16.1f\n", i, 100 * (c1 - c0) / t / wall, m, (l1 - l0) / wall
    }'
done
