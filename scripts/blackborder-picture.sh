#!/usr/bin/env bash
# Makes docs/blackborder.png from a real run: ffmpeg makes a 2.39:1 film (its Mandelbrot
# set) in the black bars of a 1920x1080 picture, the simulated receiver shows it, the host
# build's halovane-grab grabs it into halovaned with the shipped 50 lights, once with
# -o blackborder=off and once as it comes; the last record line of each run is drawn round
# the picture.
#
#   scripts/blackborder-picture.sh [OUT.png]      (after ./check host, or a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
out=${1:-docs/blackborder.png}
dir=build
for f in halovane-grab halovaned sim-receiver lights.conf; do
  [ -e "$dir/$f" ] || { echo "no $dir/$f: build first (./check host)" >&2; exit 1; }
done

make_scratch picture

ffmpeg -v error -f lavfi -i "mandelbrot=s=1920x804" -vf "pad=1920:1080:0:138:black" \
  -frames:v 1 -pix_fmt nv12 -f rawvideo -y "$work/film.nv12"
ffmpeg -v error -f rawvideo -pix_fmt nv12 -s 1920x1080 -i "$work/film.nv12" -vf scale=480:270 \
  -frames:v 1 -y "$work/film.ppm"
"$dir/sim-receiver" create "$work/rx" --model dm8000 --frame "$work/film.nv12" \
  --size 1920x1080 >/dev/null

# run NAME [GRAB OPTION...]: 60 frames grabbed; the last record line in $work/NAME.json.
run() {
  local name=$1 port="" i
  shift
  "$dir/halovaned" --listen 127.0.0.1:0 --record "$work/$name.jsonl" >"$work/server.out" \
    2>/dev/null &
  local server=$!
  pids+=("$server")
  for ((i = 0; i < 200; i++)); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
    [ -z "$port" ] || break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the light server did not start" >&2; exit 1; }
  "$dir/sim-receiver" exec "$work/rx" -- "$dir/halovane-grab" -s "127.0.0.1:$port" -i 0.02 \
    "$@" >/dev/null 2>&1 &
  local grab=$!
  pids+=("$grab")
  for ((i = 0; i < 600; i++)); do
    [ -f "$work/$name.jsonl" ] && [ "$(wc -l <"$work/$name.jsonl")" -ge 60 ] && break
    sleep 0.05
  done
  kill -TERM "$grab" "$server"
  wait "$grab" "$server" 2>/dev/null || true
  [ "$(wc -l <"$work/$name.jsonl")" -ge 60 ] || { echo "$name: fewer than 60 frames" >&2; exit 1; }
  tail -n 1 "$work/$name.jsonl" >"$work/$name.json"
}

run off -o blackborder=off
run on
python3 scripts/render-lights.py "$work/film.ppm" "$work/off.json" "$work/on.json" >"$work/out.ppm"
ffmpeg -v error -i "$work/out.ppm" -y "$out"
echo "$out"
