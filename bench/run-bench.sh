#!/usr/bin/env bash
# Playback benchmark: plays the same generated files (1920x1080, 1280x720 and
# 640x360 at 30 fps, H.264 + AAC, 30 s) with Tarvox, ffplay and mpv (its
# default output and --vo=x11) under Xvfb, sound to a null sink, one player at
# a time, and prints per file and player: CPU seconds per 20 s of playback,
# peak memory, time to the first picture (process start to the first
# non-black pixel on the X screen), frames shown / dropped where the player
# tells, and Tarvox's CPU ratio to each peer; then the decode-only floor
# (ffmpeg -benchmark ... -f null -), with and without the BGRA conversion.
#
# Usage: bench/run-bench.sh [file ...]      (default: the three generated files)
# Environment:
#   BENCH_DIR    work folder for media and logs (default /tmp/tarvox-bench)
#   TARVOX_BIN   the Tarvox player command to measure; it gets
#                "--size 1280x720 --seconds N --record-dir DIR FILE" when it is
#                the bench player, just FILE otherwise. Default: the bench
#                player (bench/player: engine + plain window), built here
#                into $BENCH_BUILD (default build-bench).
#   TARVOX_APP   the full application (default: the tarvox program, built
#                here into $BENCH_APP_BUILD, default build-bench-app); it
#                plays FILE in a 1280x720 window at (0,0) from a settings
#                folder of its own, and prints its picture counts at the end
#                (TARVOX_PICTURE_STATS=1)
#   BENCH_PLAYERS which players to run (default
#                 "tarvox-app tarvox ffplay mpv mpv-x11"; "tarvox" is the
#                 bench player: engine + plain window)
#   BENCH_REPEAT  runs per file and player (default 1); the ratios use the
#                 lowest CPU figure of each
# Xvfb, mpv, ffmpeg: scripts/install-deps installs them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${BENCH_DIR:-/tmp/tarvox-bench}
MEASURE=20                      # seconds of playback measured
PLAY=$((MEASURE + 5))           # seconds each player is asked to play
PLAYERS=${BENCH_PLAYERS:-"tarvox-app tarvox ffplay mpv mpv-x11"}
REPEAT=${BENCH_REPEAT:-1}
mkdir -p "$WORK/logs" "$WORK/rec"

"$ROOT/scripts/install-deps"

# ---- Media --------------------------------------------------------------------
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for spec in 1080p:1920x1080 720p:1280x720 360p:640x360; do
    name=${spec%%:*}
    size=${spec#*:}
    f="$WORK/bench-$name.mp4"
    if [ ! -s "$f" ]; then
      echo "generating $f" >&2
      ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 -map 0:v -map 1:a \
        -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 \
        -movflags +faststart "$f"
    fi
    files+=("$f")
  done
fi

# ---- Tools --------------------------------------------------------------------
gcc -O2 -o "$WORK/benchrun" "$ROOT/bench/benchrun.c" -lX11
if [ -z "${TARVOX_BIN:-}" ]; then
  build=${BENCH_BUILD:-$ROOT/build-bench}
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVOX_BENCH=ON -DTARVOX_TESTS=OFF >/dev/null
  ninja -C "$build" -j "$(nproc)" tarvox-benchplay >/dev/null
  TARVOX_BIN="$build/bench/player/tarvox-benchplay"
fi
BENCHPLAY=0
[ "$(basename "${TARVOX_BIN%% *}")" = tarvox-benchplay ] && BENCHPLAY=1
if [[ " $PLAYERS " == *" tarvox-app "* ]] && [ -z "${TARVOX_APP:-}" ]; then
  appbuild=${BENCH_APP_BUILD:-$ROOT/build-bench-app}
  cmake -S "$ROOT" -B "$appbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOX_TESTS=OFF \
    >/dev/null
  ninja -C "$appbuild" -j "$(nproc)" tarvox >/dev/null
  TARVOX_APP="$appbuild/app/tarvox"
fi
# The application's own settings and documents: a 1280x720 window at (0,0).
APPHOME="$WORK/app-home"
rm -rf "$APPHOME"
mkdir -p "$APPHOME/cfg/Tarvox" "$APPHOME/home" "$APPHOME/run"
# A runtime folder of its own: another Tarvox running on the machine would
# otherwise take the file over (single instance) and the run would end at once.
chmod 700 "$APPHOME/run"
printf '[Tarvox]\nWLeft=dword:0\nWTop=dword:0\nWWidth=dword:1280\nWHeight=dword:720\n' >"$APPHOME/cfg/Tarvox/Tarvox.ini"

# ---- X server -----------------------------------------------------------------
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -br -nolisten tcp >"$WORK/logs/xvfb.log" 2>&1 &
xvfb_pid=$!
# benchrun counts the X server's CPU beside the player's.
export BENCH_XSERVER_PID=$xvfb_pid
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
# Sound: SDL players write to a disk sink that is paced in real time.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1

player_cmd() {  # player file -> command line
  local p=$1 f=$2
  case "$p" in
    tarvox-app)
      echo "env XDG_CONFIG_HOME=$APPHOME/cfg HOME=$APPHOME/home XDG_RUNTIME_DIR=$APPHOME/run TARVOX_PICTURE_STATS=1 $TARVOX_APP $f" ;;
    tarvox)
      if [ "$BENCHPLAY" = 1 ]; then
        echo "$TARVOX_BIN --size 1280x720 --seconds $PLAY --record-dir $WORK/rec $f"
      else
        echo "$TARVOX_BIN $f"
      fi ;;
    ffplay) echo "ffplay -hide_banner -loglevel error -stats -autoexit -t $PLAY -x 1280 -y 720 -left 0 -top 0 -noborder $f" ;;
    mpv) echo "mpv --no-config --geometry=1280x720+0+0 --no-border --ao=null --end=$PLAY --no-osc --term-status-msg=STATS_drop=\${frame-drop-count}_delayed=\${vo-delayed-frame-count} $f" ;;
    mpv-x11) echo "mpv --no-config --vo=x11 --geometry=1280x720+0+0 --no-border --ao=null --end=$PLAY --no-osc --term-status-msg=STATS_drop=\${frame-drop-count}_delayed=\${vo-delayed-frame-count} $f" ;;
  esac
}

frames_info() {  # player log -> "shown/dropped" text
  local p=$1 log=$2
  case "$p" in
    tarvox*) grep -ao 'pictures [0-9]* late [0-9]*' "$log" | tail -1 | awk '{print $2 " shown, " $4 " late"}' ;;
    ffplay) tr '\r' '\n' <"$log" | grep -ao 'fd= *[0-9]*' | tail -1 | awk -F= '{gsub(/ /,"",$2); print $2 " dropped"}' ;;
    mpv*) tr '\r' '\n' <"$log" | grep -ao 'STATS_drop=[0-9]*_delayed=[0-9]*' | tail -1 |
            sed 's/STATS_drop=\([0-9]*\)_delayed=\([0-9]*\)/\1 dropped, \2 delayed/' ;;
  esac
}

declare -A CPU TOTAL
results="$WORK/results.txt"
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
printf '%-14s %-10s %10s %10s %10s %9s %12s %6s  %s\n' file player "CPU s/20s" "X s/20s" "total" \
  "peak MB" "1st pic ms" load frames | tee -a "$results"
for f in "${files[@]}"; do
  base=$(basename "$f" .mp4)
  for p in $PLAYERS; do
    if [ "${p#tarvox}" = "$p" ] && ! command -v "${p%-x11}" >/dev/null; then
      printf '%-14s %-10s %s\n' "$base" "$p" "not installed" | tee -a "$results"
      continue
    fi
    for run in $(seq "$REPEAT"); do
      log="$WORK/logs/$base-$p-$run.log"
      # benchrun's line and the player's own output share stdout.
      out=$("$WORK/benchrun" "$MEASURE" -- $(player_cmd "$p" "$f") 2>"$log" || true)
      echo "$out" >>"$log"
      line=$(grep -a 'ttfp_ms=' <<<"$out" | tail -1 || true)
      ttfp=$(sed -n 's/.*ttfp_ms=\([-0-9.]*\).*/\1/p' <<<"$line")
      cpu=$(sed -n 's/.* cpu20=\([-0-9.]*\).*/\1/p' <<<"$line")
      rss=$(sed -n 's/.*maxrss_mb=\([-0-9.]*\).*/\1/p' <<<"$line")
      xcpu=$(sed -n 's/.*xcpu20=\([-0-9.]*\).*/\1/p' <<<"$line")
      total=""
      [ -n "$cpu" ] && [ -n "$xcpu" ] && total=$(awk "BEGIN{printf \"%.2f\", $cpu + $xcpu}")
      prev=${CPU[$base/$p]:-}
      if [ -n "$cpu" ] && { [ -z "$prev" ] || awk "BEGIN{exit !($cpu < $prev)}"; }; then
        CPU[$base/$p]=$cpu
      fi
      prev=${TOTAL[$base/$p]:-}
      if [ -n "$total" ] && { [ -z "$prev" ] || awk "BEGIN{exit !($total < $prev)}"; }; then
        TOTAL[$base/$p]=$total
      fi
      # The 1-minute load average when the run ended (a shared machine).
      load=$(cut -d' ' -f1 /proc/loadavg)
      printf '%-14s %-10s %10s %10s %10s %9s %12s %6s  %s\n' "$base" "$p" "$cpu" "$xcpu" "$total" \
        "$rss" "$ttfp" "$load" "$(frames_info "$p" "$log")" | tee -a "$results"
      sleep 1
    done
  done
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
echo | tee -a "$results"
echo "Tarvox CPU ratio to each peer, player alone and player + X server (below 1.00: Tarvox is cheaper)" | tee -a "$results"
for f in "${files[@]}"; do
  base=$(basename "$f" .mp4)
  for mine in tarvox-app tarvox; do
    t=${CPU[$base/$mine]:-}
    tt=${TOTAL[$base/$mine]:-}
    for p in $PLAYERS; do
      [ "${p#tarvox}" != "$p" ] && [ "$p" != tarvox ] && continue
      [ "$p" = "$mine" ] && continue
      o=${CPU[$base/$p]:-}
      ot=${TOTAL[$base/$p]:-}
      if [ -n "$t" ] && [ -n "$o" ] && awk "BEGIN{exit !($o > 0 && $t >= 0)}"; then
        line=$(printf '  %-14s %-10s vs %-8s %.2f' "$base" "$mine" "$p" "$(awk "BEGIN{print $t / $o}")")
        if [ -n "$tt" ] && [ -n "$ot" ] && awk "BEGIN{exit !($ot > 0)}"; then
          line="$line $(printf '   with X %.2f' "$(awk "BEGIN{print $tt / $ot}")")"
        fi
        echo "$line" | tee -a "$results"
      fi
    done
  done
done

echo | tee -a "$results"
echo "Decode-only floor, CPU s per 20 s (ffmpeg -benchmark, whole file scaled)" | tee -a "$results"
for f in "${files[@]}"; do
  base=$(basename "$f" .mp4)
  for mode in decode decode+bgra; do
    extra=()
    [ "$mode" = decode+bgra ] && extra=(-vf format=bgra)
    b=$(ffmpeg -hide_banner -nostats -benchmark -i "$f" "${extra[@]}" -f null - 2>&1 | grep -a 'bench: utime' | tail -1)
    u=$(sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p' <<<"$b")
    s=$(sed -n 's/.*stime=\([0-9.]*\)s.*/\1/p' <<<"$b")
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    printf '  %-14s %-12s %6.2f\n' "$base" "$mode" "$(awk "BEGIN{print ($u + $s) * 20 / $d}")" | tee -a "$results"
  done
done
echo "results: $results; logs: $WORK/logs" >&2
