#!/usr/bin/env bash
# How long a reload holds the light server's loop: the server with 2048 lights and 16
# light clients (bench/frame-sender, 25 frames a second in sync, the first of them
# driving), its lights file changed to other regions of 2048 lights and reloaded
# (SIGHUP) a few times; each reload sends all 16 clients the new list. Prints the largest
# gap between two frames of the record in the second after each reload, and the largest
# of the rest (but the first and the last second) for comparison: 40 ms is the frames'
# own pace. Prints figures; asserts nothing.
#
#   bench/reload-gap.sh [BUILD_DIR] [RELOADS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-build}
reloads=${2:-5}
for f in halovaned bench/frame-sender; do
  [ -x "$build/$f" ] || { echo "no $build/$f: build first (./check host)" >&2; exit 1; }
done

make_scratch reload
conf=$work/lights.conf
record=$work/record.jsonl
cp bench/lights-2048.conf "$conf"
"$build/halovaned" --config "$conf" --listen 127.0.0.1:0 --record "$record" \
  >"$work/server.out" 2>"$work/server.err" &
server=$!
pids+=("$server")
port=$(server_port "$work/server.out") ||
  { echo "the light server did not start: $(cat "$work/server.err")" >&2; exit 1; }

frames=$((25 * (2 * reloads + 3)))
for i in $(seq 16); do
  "$build/bench/frame-sender" "$port" "$frames" 40 64 >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.02
done
sleep 2
# Each reload in the record's time, from the server's clock as the record shows it.
: >"$work/reloads"
for i in $(seq "$reloads"); do
  depth=$([ $((i % 2)) = 1 ] && echo 0.2 || echo 0.15)
  sed "s/^layout .*/& depth=$depth/" bench/lights-2048.conf >"$conf.new"
  mv "$conf.new" "$conf"
  lines=$(wc -l <"$record")
  kill -HUP "$server"
  echo "$lines" >>"$work/reloads"
  sleep 2
done
for pid in "${pids[@]:1}"; do wait "$pid" 2>/dev/null || true; done
kill -TERM "$server"
wait "$server" 2>/dev/null || true
grep -c "reloaded" "$work/server.err" >"$work/count" || true
echo "16 light clients, 2048 lights, $(cat "$work/count") reloads of $reloads;" \
  "the largest gap between two recorded frames:"
python3 - "$record" "$work/reloads" <<'EOF'
import json, sys
times = [json.loads(line)["t"] for line in open(sys.argv[1])]
marks = [int(line) for line in open(sys.argv[2])]
gaps = [(b - a) * 1000 for a, b in zip(times, times[1:])]
near = set()
for m in marks:
    near.update(range(max(0, m - 2), min(len(gaps), m + 25)))  # a second after the signal
around = [gaps[i] for i in sorted(near)]
rest = [g for i, g in enumerate(gaps) if i not in near and 25 < i < len(gaps) - 25]
print("  around a reload: %.1f ms" % max(around))
print("  otherwise: %.1f ms" % (max(rest) if rest else 0))
EOF
