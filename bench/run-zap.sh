#!/usr/bin/env bash
# Zap benchmark: how fast each player shows the first picture when it tunes
# in to a live source. nginx (rtmp module, plus an HTTP server for a live HLS
# window) on 127.0.0.1 is fed by ffmpeg from a generated 1280x720 30 fps file
# (H.264 with a key frame every 2 s, AAC), played in real time in a loop.
# Each player tunes in ZAP_RUNS times per source, each time after a random
# pause (a random phase against the key-frame interval); a run is the time
# from just before the process starts to the first non-black pixel on the X
# screen (bench/benchrun.c, stopped at once after it). Prints median and worst
# per source and player, and Tarvox's ratio to each peer's median.
#
# Usage: bench/run-zap.sh
# Environment:
#   BENCH_DIR    work folder (default /tmp/tarvox-bench)
#   ZAP_RUNS     tune-ins per player and source (default 10)
#   ZAP_SOURCES  default "rtmp hls"
#   BENCH_PLAYERS default "tarvox mpv-x11 ffplay"
#   TARVOX_BIN   as in run-bench.sh (default: the bench player, built here)
#   TARVOX_BASE_BIN another Tarvox build to compare in the same run (player
#                "tarvox-base", e.g. the bench player built from main); it gets
#                the same arguments as TARVOX_BIN
# Bounded: every run ends 30 s after its start at the latest (benchrun), the
# servers are stopped on exit.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${BENCH_DIR:-/tmp/tarvox-bench}
RUNS=${ZAP_RUNS:-10}
SOURCES=${ZAP_SOURCES:-"rtmp hls"}
PLAYERS=${BENCH_PLAYERS:-"tarvox mpv-x11 ffplay"}
[ -n "${TARVOX_BASE_BIN:-}" ] && [ -z "${BENCH_PLAYERS:-}" ] && PLAYERS="tarvox-base $PLAYERS"
ZAP="$WORK/zap"
rm -rf "$ZAP"
mkdir -p "$ZAP/logs" "$ZAP/nginx/www/hls" "$WORK/rec"

# ---- Media: 60 s of 720p, a key frame every 2 s exactly ------------------------
. "$ROOT/bench/media-common.sh"
media="$WORK/zap-720p.mp4"
make_media "$media" 1280x720 60 60

# ---- Tools --------------------------------------------------------------------
gcc -O2 -o "$WORK/benchrun" "$ROOT/bench/benchrun.c" -lX11
if [ -z "${TARVOX_BIN:-}" ]; then
  # The bench player, built as run-bench.sh builds it (same folder).
  build=${BENCH_BUILD:-$ROOT/build-bench}
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVOX_BENCH=ON -DTARVOX_TESTS=OFF >/dev/null
  nice -n 19 ninja -C "$build" -j 2 tarvox-benchplay >/dev/null
  TARVOX_BIN="$build/bench/player/tarvox-benchplay --size 1280x720 --record-dir $WORK/rec"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# ---- X server -----------------------------------------------------------------
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -br -nolisten tcp >"$ZAP/logs/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1

# ---- Servers ------------------------------------------------------------------
rtmp_port=$(free_port)
http_port=$(free_port)
while [ "$http_port" = "$rtmp_port" ]; do http_port=$(free_port); done
write_nginx_conf "$ZAP/nginx" "$rtmp_port" "$http_port"
start_nginx "$ZAP/nginx"
pids+=($!)
wait_port "$rtmp_port"
wait_port "$http_port"

rtmp_url="rtmp://127.0.0.1:$rtmp_port/live/zap"
hls_url="http://127.0.0.1:$http_port/hls/zap.m3u8"
ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -i "$media" -c copy -f flv "$rtmp_url" \
  >"$ZAP/logs/rtmp-feed.log" 2>&1 &
pids+=($!)
ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -i "$media" -c copy -f hls \
  -hls_time 2 -hls_list_size 6 -hls_flags delete_segments+omit_endlist \
  -hls_segment_filename "$ZAP/nginx/www/hls/zap-%05d.ts" "$ZAP/nginx/www/hls/zap.m3u8" \
  >"$ZAP/logs/hls-feed.log" 2>&1 &
pids+=($!)
# Ready: the stream can be read, the window holds a full list.
wait_rtmp_playable "$rtmp_url" || true
for _ in $(seq 120); do
  [ "$(grep -c '\.ts$' "$ZAP/nginx/www/hls/zap.m3u8" 2>/dev/null || echo 0)" -ge 6 ] && break
  sleep 0.5
done

player_cmd() {  # player url
  case "$1" in
    tarvox) echo "$TARVOX_BIN $2" ;;
    tarvox-base) echo "${TARVOX_BASE_BIN:?} --size 1280x720 --record-dir $WORK/rec $2" ;;
    ffplay) echo "ffplay -hide_banner -loglevel error -x 1280 -y 720 -left 0 -top 0 -noborder $2" ;;
    mpv) echo "mpv --no-config --geometry=1280x720+0+0 --no-border --ao=null --no-osc $2" ;;
    mpv-x11) echo "mpv --no-config --vo=x11 --geometry=1280x720+0+0 --no-border --ao=null --no-osc $2" ;;
  esac
}

stats() {  # values... -> "median worst" (ms), "-" for a run without a picture
  python3 - "$@" <<'PY'
import sys, statistics
v = [float(x) for x in sys.argv[1:] if float(x) >= 0]
failed = sum(1 for x in sys.argv[1:] if float(x) < 0)
if not v:
    print("- - %d" % failed)
else:
    print("%.0f %.0f %d" % (statistics.median(v), max(v), failed))
PY
}

declare -A MEDIAN
results="$ZAP/results.txt"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$results"
printf '%-6s %-8s %10s %10s %7s  %s\n' source player "median ms" "worst ms" failed runs | tee -a "$results"
for src in $SOURCES; do
  url=$rtmp_url
  [ "$src" = hls ] && url=$hls_url
  for p in $PLAYERS; do
    if [ "${p#tarvox}" = "$p" ] && ! command -v "${p%-x11}" >/dev/null; then
      printf '%-6s %-8s %s\n' "$src" "$p" "not installed" | tee -a "$results"
      continue
    fi
    times=()
    for run in $(seq "$RUNS"); do
      # A random phase against the 2 s key-frame interval.
      sleep "$(python3 -c 'import random; print(round(random.uniform(0, 2), 3))')"
      log="$ZAP/logs/$src-$p-$run.log"
      out=$("$WORK/benchrun" 0 -- $(player_cmd "$p" "$url") 2>"$log" </dev/null || true)
      echo "$out" >>"$log"
      ms=$(sed -n 's/.*ttfp_ms=\([-0-9.]*\).*/\1/p' <<<"$out" | tail -1)
      times+=("${ms:--1}")
      sleep 0.3
    done
    read -r med worst failed <<<"$(stats "${times[@]}")"
    MEDIAN[$src/$p]=$med
    printf '%-6s %-8s %10s %10s %7s  %s\n' "$src" "$p" "$med" "$worst" "$failed" "${times[*]}" |
      tee -a "$results"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
echo "Tarvox median ratio to each peer (below 1.00: Tarvox is faster)" | tee -a "$results"
for src in $SOURCES; do
  t=${MEDIAN[$src/tarvox]:-}
  for p in $PLAYERS; do
    [ "$p" = tarvox ] && continue
    o=${MEDIAN[$src/$p]:-}
    if [ -n "$t" ] && [ "$t" != - ] && [ -n "$o" ] && [ "$o" != - ]; then
      printf '  %-6s vs %-8s %.2f\n' "$src" "$p" "$(awk "BEGIN{print $t / $o}")" | tee -a "$results"
    fi
  done
done
echo "results: $results; logs: $ZAP/logs" >&2
