#!/usr/bin/env bash
# Instructions per frame, counted, since timings on these machines are noise. The real
# grab client runs against a simulated receiver (a still gradient) and the real light
# server with its 50 default lights, once for a few frames and once for more; the
# difference divided by the difference in frames is one frame, without start-up. Beside
# it the same for bench/grab-floor, the least work that gives the same colours, and
# their ratio, with the 50 default lights and with 2048 (bench/lights-2048.conf).
#
#   bench/count-instructions.sh [host|mipsel|server]...     (default: host)
#   SIZES="1920x1080" GRIDS="32" bench/count-instructions.sh mipsel    (fewer cases)
#   PICTURE=letterbox OPTIONS="-o blackborder=off" bench/count-instructions.sh mipsel
#   LIGHTS=bench/lights-2048.conf GRIDS="64" bench/count-instructions.sh host
#   SERVER=no bench/count-instructions.sh mipsel      (the grab client's figures alone)
#
# PICTURE is the still gradient (the default) or letterbox: one colour in the bars of a
# 2.39:1 film, made by ffmpeg. OPTIONS go to the grab client in the counted runs. LIGHTS
# is the server's lights file for them (default: its default lights; both sets unless set).
#
# host: valgrind's callgrind counts x86-64 instructions; it also counts the light
# server's instructions per frame with --record, and with 2000 lights, five devices and
# a browser watching or none, the instructions of each of the server's effects per
# output frame beside a client's frame, the grab client's system calls per frame
# (strace) and its peak memory. mipsel: qemu-mipsel's -d in_asm,exec,nochain log counts
# guest instructions block by block, the light server's at 2000 lights too, and
# bench/wide-divisions.py lists the functions that call a 64-bit division helper.
# server: only the light server's figures at 2000 lights, of both builds (mipsel where
# it is built). bench/stage-count.py splits the counts by stage. The server's count at
# 2000 lights needs socat (its devices' receivers) and curl (the browser).
#
# A run of host or mipsel with none of the variables above writes what it printed into
# README.md, between the markers of its build, with the build and the date. Prints
# figures; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$(pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(host)

read -r -a sizes <<<"${SIZES:-720x576 1920x1080}"
read -r -a grids <<<"${GRIDS:-8 32 64 128}"
read -r -a options <<<"${OPTIONS:-}"
light_sets=(default "$root/bench/lights-2048.conf")
case "${LIGHTS:-}" in
  "") ;;
  default) light_sets=(default) ;;
  *) light_sets=("$(realpath "$LIGHTS")") ;;
esac
picture=${PICTURE:-gradient}
case "$picture" in
  gradient | letterbox) ;;
  *) echo "PICTURE is gradient or letterbox" >&2; exit 1 ;;
esac
custom=${SIZES:-}${GRIDS:-}${OPTIONS:-}${LIGHTS:-}${PICTURE:-}${SERVER:-}
sysroot=/usr/mipsel-linux-gnu
# Callgrind counts the string instruction that glibc copies larger blocks with once a
# byte; with its threshold out of reach every copy takes the vector loop, and the x86-64
# count is what the code does.
export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967296
# Under the emulator's block log the grab client and the floor run many times slower
# than on a box: their clock runs this much slower (bench/slow-clock.cpp), so that the
# library's connect and reply timeouts allow for it.
slow_clock=20

make_scratch count

die() {
  echo "$*" >&2
  exit 1
}

# The tools of a build: natively, or the cross build's through the emulator.
setup_build() {
  case "$1" in
    host) dir=build emu=() ;;
    mipsel) dir=build-mipsel emu=(qemu-mipsel -L "$sysroot") ;;
    *) die "unknown build $1 (host, mipsel)" ;;
  esac
  for f in halovane-grab halovaned sim-receiver libhalovane.so parts/sim/libsim-redirect.so; do
    [ -e "$dir/$f" ] || die "no $dir/$f: build first (./check $1)"
  done
  preload="$root/$dir/parts/sim/libsim-redirect.so"
  slow="$root/$dir/bench/libslow-clock.so"
}

# Waits until the file has at least $2 lines, at most $3 seconds.
wait_lines() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# start_server RECORD [WRAPPER...]: the light server, its port in $port; with $config set
# (the counted runs of the grab client), on that lights file.
start_server() {
  local record=$1
  shift
  : >"$work/server.out"
  "$@" "${emu[@]}" "$dir/halovaned" --listen 127.0.0.1:0 --record "$record" ${config[@]+"${config[@]}"} \
    >"$work/server.out" 2>"$work/server.err" &
  server=$!
  pids+=("$server")
  port=$(server_port "$work/server.out" 30) ||
    die "the light server did not start: $(cat "$work/server.err")"
}

stop() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# receiver SIZE [PICTURE]: a receiver folder showing the picture (default: the gradient).
receiver() {
  local kind=${2:-gradient} rx="$work/rx-$1-${2:-gradient}"
  if [ ! -d "$rx" ]; then
    if [ "$kind" = letterbox ]; then
      local w=${1%x*} h=${1#*x} film
      film=$(((w * 100 / 239 + 1) / 2 * 2))
      ffmpeg -v error -f lavfi -i "color=c=0xC03020:s=${w}x${film}" \
        -vf "pad=$w:$h:0:$(((h - film) / 2)):black" -frames:v 1 -pix_fmt nv12 -f rawvideo \
        -y "$work/letterbox-$1.nv12"
      "${emu[@]}" "$dir/sim-receiver" create "$rx" --model dm800se \
        --frame "$work/letterbox-$1.nv12" --size "$1" >/dev/null
    else
      "${emu[@]}" "$dir/sim-receiver" create "$rx" --model dm800se --pattern gradient \
        --size "$1" >/dev/null
    fi
  fi
  echo "$rx"
}

# The lights file of a light set (none for the server's default lights), and its name.
lights_file() { [ "$1" = default ] || echo "$1"; }
lights_name() {
  if [ "$1" = default ]; then
    echo "50 lights"
  else
    basename "$1"
  fi
}
# An awk function c(n): the number with its thousands separated by commas.
commas='function c(n) { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }'

# Waits for FRAMES frames at the server from the counted grab client (pid GRAB); stops
# the script with what the client said when it could not connect or ended, rather than
# waiting while it tries again.
wait_grab() {
  local record=$1 frames=$2 grab=$3 i
  for ((i = 0; i < 24000; i++)); do
    [ -f "$record" ] && [ "$(wc -l <"$record")" -ge "$frames" ] && return 0
    if grep -q "trying again" "$work/grab.out" 2>/dev/null; then
      die "the counted grab client could not connect to the light server:" \
        "$(grep -h ERROR "$work/grab.err" | tail -1)"
    fi
    kill -0 "$grab" 2>/dev/null || die "the counted grab client ended: $(tail -3 "$work/grab.err")"
    sleep 0.05
  done
  die "no $frames frames at the server in 20 minutes"
}

# count BUILD SIZE N FRAMES PROGRAM LIGHTS: one counted run of the grab client or of the
# floor (PROGRAM grab or floor) on that light set; prints the frames the server
# recorded, then "stage count" lines.
count() {
  local build=$1 size=$2 grid=$3 frames=$4 program=$5 set=$6 rx record="$work/record.jsonl"
  rx=$(receiver "$size" "$picture")
  rm -f "$record" "$work"/ld.* "$work/callgrind.out" "$work/qemu.log"
  local file
  file=$(lights_file "$set")
  config=(${file:+--config "$file"})
  start_server "$record"
  config=()
  local run=() counted
  if [ "$program" = grab ]; then
    counted=$dir/halovane-grab
    run=("$counted" -s "127.0.0.1:$port" -u "$grid" -i 0.001 ${options[@]+"${options[@]}"})
  else
    counted=$dir/bench/grab-floor
    [ -x "$counted" ] || die "no $counted: build first"
    run=("$counted" "$rx" "$port" "$grid" "$frames")
  fi
  if [ "$build" = host ]; then
    # Through the loader's --preload: valgrind's own launcher must not take the
    # redirect library (which forgets LD_PRELOAD once loaded).
    local loader
    loader=$(readelf -l "$counted" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')
    SIM_RECEIVER_ROOT=$rx valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
      "$loader" --preload "$preload" "${run[@]}" >"$work/grab.out" 2>"$work/grab.err" &
  else
    qemu-mipsel -L "$sysroot" -E LD_PRELOAD="$preload:$slow" -E SLOW_CLOCK_FACTOR=$slow_clock \
      -E SIM_RECEIVER_ROOT="$rx" -E LD_DEBUG=files -E LD_DEBUG_OUTPUT="$work/ld" \
      -d in_asm,exec,nochain -D "$work/qemu.log" "${run[@]}" >"$work/grab.out" 2>"$work/grab.err" &
  fi
  local grab=$!
  pids+=("$grab")
  if [ "$program" = grab ]; then
    wait_grab "$record" "$frames" "$grab"
    stop "$grab"
  else
    wait "$grab" || die "the counted floor failed: $(tail -3 "$work/grab.err")"
  fi
  stop "$server"
  wc -l <"$record"
  if [ "$build" = host ]; then
    python3 bench/stage-count.py callgrind "$work/callgrind.out"
  else
    local ld=("$work"/ld.*)
    python3 bench/stage-count.py qemu "$work/qemu.log" "${ld[0]}" "$root/$counted" "$sysroot" \
      mipsel-linux-gnu-nm
  fi
}

# per_frame BUILD SIZE N PROGRAM LIGHTS: the difference of two runs; "stage count" lines
# per frame, kept for the tables that need them again.
per_frame() {
  local kept
  kept="$work/frame-$1-$2-$3-$4-$(basename "$5")"
  if [ ! -f "$kept" ]; then
    local few=3 many=9
    [ "$1" = host ] && few=5 many=25
    count "$1" "$2" "$3" "$few" "$4" "$5" >"$work/few"
    count "$1" "$2" "$3" "$many" "$4" "$5" >"$work/many"
    awk 'NR == FNR { if (FNR == 1) f0 = $1; else a[$1] = $2; next }
         FNR == 1 { f1 = $1; next }
         { printf "%s %d\n", $1, ($2 - a[$1]) / (f1 - f0) }' "$work/few" "$work/many" >"$kept"
  fi
  cat "$kept"
}

instructions() {
  [ "$1" = host ] && echo "x86-64 instructions (callgrind)" ||
    echo "MIPS guest instructions (qemu-mipsel)"
}

stage_table() {
  local build=$1 set=${light_sets[0]} size grid
  echo "The grab client, $(instructions "$build") per frame (the still $picture," \
    "${options[*]:+${options[*]}, }$(lights_name "$set")):"
  echo
  echo "| picture | N | capture | sampling and ring | cell adds | border | send | total | rest |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for size in "${sizes[@]}"; do
    for grid in "${grids[@]}"; do
      per_frame "$build" "$size" "$grid" grab "$set" >"$work/frame"
      awk -v size="$size" -v grid="$grid" '
        '"$commas"' { v[$1] = $2 } END {
        printf "| %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", size, grid, c(v["capture"]),
          c(v["sampling"]), c(v["adds"]), c(v["border"]), c(v["send"]),
          c(v["capture"] + v["sampling"] + v["adds"] + v["border"] + v["send"]), c(v["rest"]) }' \
        "$work/frame"
    done
  done
  echo
}

# The grab client against the floor: both frames' five stages, the library's among them,
# and the capture and the sampling alone, the part that is the client's own.
floor_table() {
  local build=$1 size grid set
  echo "The grab client against its floor (bench/grab-floor), $(instructions "$build") per" \
    "frame: all five stages (the library's cell adds, border and send in both), and the" \
    "capture and sampling alone:"
  echo
  echo "| picture | N | lights | grab client | floor | ratio | capture and sampling: client | floor |"
  echo "|---|---|---|---|---|---|---|---|"
  for size in "${sizes[@]}"; do
    for grid in "${grids[@]}"; do
      for set in "${light_sets[@]}"; do
        per_frame "$build" "$size" "$grid" grab "$set" >"$work/grab-frame"
        per_frame "$build" "$size" "$grid" floor "$set" >"$work/floor-frame"
        awk -v size="$size" -v grid="$grid" \
          -v lights="$(lights_name "$set" | sed 's/ lights$//; s/^lights-//; s/\.conf$//')" '
          '"$commas"'
          FNR == 1 { file++ }
          { v[file, $1] = $2 }
          END {
            for (f = 1; f <= 2; f++) {
              own[f] = v[f, "capture"] + v[f, "sampling"]
              all[f] = own[f] + v[f, "adds"] + v[f, "border"] + v[f, "send"]
            }
            printf "| %s | %d | %s | %s | %s | %.2f | %s | %s |\n", size, grid, lights, c(all[1]),
              c(all[2]), all[1] / all[2], c(own[1]), c(own[2])
          }' "$work/grab-frame" "$work/floor-frame"
      done
    done
  done
  echo
}

# The light server under callgrind with --record, fed by the grab client (N = 32,
# 1920x1080, the default interval); instructions per recorded frame.
server_count() {
  local record="$work/server-record.jsonl" rx frames ir=() lines=()
  rx=$(receiver 1920x1080)
  for frames in 10 60; do
    rm -f "$record"
    start_server "$record" valgrind --tool=callgrind --callgrind-out-file="$work/server.cg"
    LD_PRELOAD=$preload SIM_RECEIVER_ROOT=$rx "$dir/halovane-grab" -s "127.0.0.1:$port" \
      >/dev/null 2>&1 &
    local grab=$!
    pids+=("$grab")
    wait_lines "$record" "$frames" 120 || die "the light server recorded no $frames frames"
    stop "$grab"
    stop "$server"
    lines+=("$(wc -l <"$record")")
    ir+=("$(sed -n 's/^summary: //p' "$work/server.cg")")
  done
  echo "The light server with --record and 50 lights, fed by the grab client:" \
    "$(awk -v n=$(((ir[1] - ir[0]) / (lines[1] - lines[0]))) "$commas BEGIN { print c(n) }")" \
    "x86-64 instructions per frame."
  echo
}

# Ports nothing listens on just now, one a line.
free_ports() {
  python3 -c 'import socket, sys
held = []
for kind in sys.argv[1:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if kind == "udp" else socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    held.append(s)
    print(s.getsockname()[1])' "$@"
}

# run_server_count BUILD CONF PAGE FRAMES: the light server on the lights file CONF,
# counted (callgrind on the host, qemu's block log on mipsel), one browser's streams
# (curl) when PAGE is 1, fed FRAMES frames by bench's frame-sender, 25 a second in sync on a
# 64 by 64 grid; prints its "part count" lines.
run_server_count() {
  local build=$1 conf=$2 page=$3 frames=$4 i
  # The light client runs natively: only the server is counted.
  local sender=$root/build/bench/frame-sender
  [ -x "$sender" ] || die "no $sender: build first"
  rm -f "$work/big.cg" "$work/big.log" "$work"/ld-server.*
  : >"$work/big.out"
  if [ "$build" = host ]; then
    valgrind --tool=callgrind --callgrind-out-file="$work/big.cg" "$dir/halovaned" \
      --config "$conf" --listen 127.0.0.1:0 --http 127.0.0.1:0 \
      >"$work/big.out" 2>"$work/big.err" &
  else
    qemu-mipsel -L "$sysroot" -E LD_DEBUG=files -E LD_DEBUG_OUTPUT="$work/ld-server" \
      -d in_asm,exec,nochain -D "$work/big.log" "$dir/halovaned" \
      --config "$conf" --listen 127.0.0.1:0 --http 127.0.0.1:0 \
      >"$work/big.out" 2>"$work/big.err" &
  fi
  server=$!
  pids+=("$server")
  local port="" web=""
  for ((i = 0; i < 1200; i++)); do
    sleep 0.05
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/big.out")
    web=$(sed -n 's/.*web view on \(http:[^ ]*\).*/\1/p' "$work/big.out")
    [ -z "$web" ] || [ -z "$port" ] || break
  done
  [ -n "$web" ] && [ -n "$port" ] ||
    die "the light server did not start: $(cat "$work/big.err")"
  # A browser watching is the page's two streams: the status and the colours.
  local browser=()
  if [ "$page" = 1 ]; then
    curl -sN "${web}api/events" >/dev/null &
    browser+=($!)
    curl -sN "${web}api/frames" >/dev/null &
    browser+=($!)
    pids+=("${browser[@]}")
    sleep 0.5
  fi
  "$sender" "$port" "$frames" 40 64 || die "the frame sender failed"
  for i in "${browser[@]}"; do stop "$i"; done
  stop "$server"
  if [ "$build" = host ]; then
    python3 bench/stage-count.py callgrind-server "$work/big.cg"
  else
    local ld=("$work"/ld-server.*)
    python3 bench/stage-count.py qemu-server "$work/big.log" "${ld[0]}" "$root/$dir/halovaned" \
      "$sysroot" mipsel-linux-gnu-nm
  fi
}

# server_frame BUILD CONF PAGE: the parts of one output frame, from the difference of two
# runs; "part count" lines.
server_frame() {
  run_server_count "$@" 25 >"$work/server-few"
  run_server_count "$@" 125 >"$work/server-many"
  awk 'NR == FNR { a[$1] = $2; next } { printf "%s %d\n", $1, ($2 - a[$1]) / 100 }' \
    "$work/server-few" "$work/server-many"
}

# The light server with 2000 lights (bench/lights-2000.conf), its five devices each
# sending to a socat that throws the bytes away, with a browser watching or none; then
# one RGBW strip of the same lights for each way of making its white, one strip RGB and
# RGBW, calibrated or not, and the leanest RGBW white=min passes found (bench/rgbw-floor)
# on as many lights. Instructions per output frame, by part.
big_server_count() {
  local build=$1 conf="$work/lights-2000.conf" wled ddp e131 opc what
  [ "$build" = host ] && what="x86-64 instructions (callgrind)" ||
    what="MIPS guest instructions (qemu-mipsel)"
  read -r wled ddp e131 opc <<<"$(free_ports udp udp udp tcp | tr '\n' ' ')"
  socat -u "UDP-RECV:$wled" /dev/null & pids+=($!)
  socat -u "UDP-RECV:$ddp" /dev/null & pids+=($!)
  socat -u "UDP-RECV:$e131" /dev/null & pids+=($!)
  socat -u "TCP-LISTEN:$opc,reuseaddr,fork" /dev/null & pids+=($!)
  socat -u "PTY,link=$work/tty,rawer" /dev/null & pids+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [ -e "$work/tty" ] && break
    sleep 0.05
  done
  sed -e "s/WLED/$wled/; s/DDP/$ddp/; s/E131/$e131/; s/OPC/$opc/; s|TTY|$work/tty|" \
    bench/lights-2000.conf >"$conf"
  echo "The light server at 2000 lights with 5 devices, fed 25 frames a second in sync," \
    "$what per output frame:"
  echo
  echo "| browsers watching | all of a frame | the five devices | the web view | clients | mixer | rest | a light and device |"
  echo "|---|---|---|---|---|---|---|---|"
  local page
  for page in 1 0; do
    server_frame "$build" "$conf" "$page" >"$work/server-frame"
    awk -v page="$([ "$page" = 1 ] && echo one || echo none)" '
      '"$commas"' { v[$1] = $2 } END {
      printf "| %s | %s | %s | %s | %s | %s | %s | %.1f |\n", page, c(v["total"]), c(v["devices"]),
        c(v["web"]), c(v["clients"]), c(v["mixer"]), c(v["outputs"] + v["rest"]), v["devices"] / 10000 }' \
      "$work/server-frame"
  done
  echo
  # One RGBW strip (DDP, GRBW) on the same lights, its white made each way.
  local white rgbw="$work/lights-rgbw.conf"
  printf "One RGBW strip (DDP in GRBW) on the same lights instead, a light:"
  local sep=""
  for white in off add min; do
    { grep '^layout' bench/lights-2000.conf
      echo "device side ddp 127.0.0.1:$ddp order=grbw white=$white"; } >"$rgbw"
    server_frame "$build" "$rgbw" 0 >"$work/server-frame"
    printf "%s %.1f with white=%s" "$sep" \
      "$(awk '$1 == "devices" { print $2 / 2000 }' "$work/server-frame")" "$white"
    sep=","
  done
  echo "."
  echo
  # One DDP strip on the same lights, RGB in the frame's order (sent from the frame) and
  # RGBW, without calibration and with: what each LED's look-ups add.
  local keys=" green=0.9 blue=0.8 gamma=2.2 min=4" kind line plain calibrated
  printf "One DDP strip on the same lights instead, calibrated (%s), a light:" "${keys# }"
  sep=""
  for kind in rgb grbw; do
    line="device side ddp 127.0.0.1:$ddp order=$kind"
    { grep '^layout' bench/lights-2000.conf; echo "$line"; } >"$rgbw"
    server_frame "$build" "$rgbw" 0 >"$work/server-frame"
    plain=$(awk '$1 == "devices" { print $2 / 2000 }' "$work/server-frame")
    { grep '^layout' bench/lights-2000.conf; echo "$line$keys"; } >"$rgbw"
    server_frame "$build" "$rgbw" 0 >"$work/server-frame"
    calibrated=$(awk '$1 == "devices" { print $2 / 2000 }' "$work/server-frame")
    printf "%s %.1f for %s (%.1f without, %.1f more)" "$sep" "$calibrated" \
      "$([ "$kind" = rgb ] && echo RGB || echo "RGBW, white=min")" "$plain" \
      "$(awk -v a="$calibrated" -v b="$plain" 'BEGIN { print a - b }')"
    sep=";"
  done
  echo "."
  echo
  printf "The leanest RGBW white=min passes found (bench/rgbw-floor), the same lights, a light:"
  printf " %.1f byte by byte in GRBW with the order compiled in, %.1f by words in RGBW.\n" \
    "$(rgbw_floor "$build" bytes)" "$(rgbw_floor "$build" words)"
  echo
}

# rgbw_floor BUILD FORM: instructions a light of bench/rgbw-floor's FORM, from two runs.
rgbw_floor() {
  local build=$1 form=$2 program="$dir/bench/rgbw-floor" frames=(100 1100) k total=()
  [ -x "$program" ] || die "no $program: build first"
  for k in 0 1; do
    if [ "$build" = host ]; then
      valgrind --tool=callgrind --callgrind-out-file="$work/rgbw.cg" \
        "$program" "$form" "${frames[k]}" >/dev/null 2>&1
      total[k]=$(sed -n 's/^summary: //p' "$work/rgbw.cg")
    else
      qemu-mipsel -L "$sysroot" -d in_asm,exec,nochain -D "$work/rgbw.log" \
        "$program" "$form" "${frames[k]}" >/dev/null
      total[k]=$(python3 bench/stage-count.py qemu-total "$work/rgbw.log" | sed 's/^total //')
    fi
  done
  awk -v a="${total[0]}" -v b="${total[1]}" -v n=$((frames[1] - frames[0])) \
    'BEGIN { print (b - a) / n / 2000 }'  # the program's 2000 lights
}

# The server's own effects beside what a client's frame of as many lights costs it at the
# least (the scan of its FRAME line): x86-64 instructions per output frame, each effect
# at its defaults, from two runs of bench/effect-frames.
effect_count() {
  local frames=(10 110) name n k ir
  local tool="$dir/bench/effect-frames"
  [ -x "$tool" ] || die "no $tool: build first (./check host)"
  echo "The light server's effects, x86-64 instructions per output frame (callgrind):"
  echo
  echo "| | 50 lights | 500 | 2048 |"
  echo "|---|---|---|---|"
  for name in $("$tool" --list) frame; do
    printf "| %s |" "$([ "$name" = frame ] && echo "a client's FRAME" || echo "$name")"
    for n in 50 500 2048; do
      for k in 0 1; do
        valgrind --tool=callgrind --callgrind-out-file="$work/effect.cg" \
          "$tool" "$name" "$n" "${frames[k]}" >/dev/null 2>&1
        ir[k]=$(sed -n 's/^summary: //p' "$work/effect.cg")
      done
      printf " %s |" "$(awk -v n=$(((ir[1] - ir[0]) / (frames[1] - frames[0]))) "$commas BEGIN { print c(n) }")"
    done
    echo
  done
  echo
}

# The grab client's system calls per frame (strace -c, the default interval), and its
# peak memory on a 1280x720 picture (the picture window it maps counts while mapped).
syscalls_and_memory() {
  local rx frames record="$work/record.jsonl"
  rx=$(receiver 1920x1080)
  for frames in 10 60; do
    rm -f "$record"
    start_server "$record"
    SIM_RECEIVER_ROOT=$rx strace -f -c -o "$work/strace.$frames" -E LD_PRELOAD="$preload" \
      "$dir/halovane-grab" -s "127.0.0.1:$port" >/dev/null 2>&1 &
    local tracer=$!
    pids+=("$tracer")
    wait_lines "$record" "$frames" 60 || die "no $frames frames under strace"
    # The traced program itself ends as on a receiver; strace ends with it.
    stop "$(ps -o pid= --ppid "$tracer" | tr -d ' ')"
    wait "$tracer" 2>/dev/null || true
    stop "$server"
    wc -l <"$record" >"$work/strace-frames.$frames"
  done
  echo "The grab client's system calls per frame (N = 32, 1920x1080):" "$(
    awk 'FNR == 1 { file++ }
       file <= 2 && FNR == 1 { frames[file] = $1 }
       file > 2 && $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { calls[file, $NF] = $4; names[$NF] }
       END {
         for (n in names) {
           d = (calls[4, n] - calls[3, n]) / (frames[2] - frames[1])
           if (d >= 0.5) { printf "%.1f %s\n", d, n; sum += d }
         }
         printf "%.1f all\n", sum
       }' "$work/strace-frames.10" "$work/strace-frames.60" "$work/strace.10" "$work/strace.60" |
      sort -rn | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 } END { print "." }')"

  rx=$(receiver 1280x720)
  rm -f "$record"
  start_server "$record"
  LD_PRELOAD=$preload SIM_RECEIVER_ROOT=$rx "$dir/halovane-grab" -s "127.0.0.1:$port" \
    >/dev/null 2>&1 &
  local grab=$!
  pids+=("$grab")
  wait_lines "$record" 50 60 || die "no frames for the memory figure"
  echo "Its peak memory (VmHWM, N = 32, 1280x720):" \
    "$(awk '/VmHWM/ { print $2 " " $3 }' "/proc/$grab/status")."
  echo
  stop "$grab"
  stop "$server"
}

# Runs a part of the figures, shows what it printed and keeps it for the README.
show() {
  "$@" >"$work/part"
  cat "$work/part"
  cat "$work/part" >>"$report"
}

# The source a count is of: the commit, and whether the tree differs from it (the README
# aside), as the count starts.
source_state() {
  local commit
  commit=$(git rev-parse --short HEAD)
  git diff --quiet HEAD -- . ':!README.md' || commit="$commit with changes not committed"
  echo "$commit"
}

# Puts what a build's run printed between its markers in README.md, with the build, its
# source and the date it was counted on.
write_readme() {
  local build=$1 source=$2 kind
  kind=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$dir/CMakeCache.txt")
  {
    echo "Counted by \`bench/count-instructions.sh $build\` on $(date +%Y-%m-%d), the" \
      "${kind:-default} build of $source:"
    echo
    cat "$report"
  } >"$work/block"
  python3 - "$build" "$work/block" <<'EOF'
import re, sys
build, block = sys.argv[1], open(sys.argv[2]).read()
begin, end = "<!-- counted: %s -->" % build, "<!-- counted: %s, end -->" % build
text = open("README.md").read()
if begin not in text or end not in text:
    sys.exit("README.md has no %s ... %s markers: nothing written" % (begin, end))
head, rest = text.split(begin, 1)
open("README.md", "w").write(head + begin + "\n" + block.rstrip("\n") + "\n" + end + rest.split(end, 1)[1])
print("README.md: the %s figures written" % build)
EOF
}

for b in "${builds[@]}"; do
  counted_source=$(source_state)
  report="$work/report-$b"
  : >"$report"
  if [ "$b" = server ]; then
    setup_build host
    show big_server_count host
    if [ -e build-mipsel/halovaned ]; then
      setup_build mipsel
      show big_server_count mipsel
    fi
    continue
  fi
  setup_build "$b"
  show stage_table "$b"
  show floor_table "$b"
  [ "${SERVER:-}" = no ] || show big_server_count "$b"
  if [ "$b" = host ] && [ "${SERVER:-}" != no ]; then
    show server_count
    show effect_count
    show syscalls_and_memory
  elif [ "$b" = mipsel ]; then
    python3 bench/wide-divisions.py "$dir/halovane-grab" "$dir/libhalovane.so" >"$work/divisions"
    cat "$work/divisions"
    { echo "\`bench/wide-divisions.py\`: the calls of a 64-bit division helper on MIPS"; echo
      echo '```'; cat "$work/divisions"; echo '```'; } >>"$report"
  fi
  [ -n "$custom" ] || write_readme "$b" "$counted_source"
done
