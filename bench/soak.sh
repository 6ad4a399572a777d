#!/usr/bin/env bash
# Soak runs of the playback engine (tarvox-soak: the engine and the plain
# window, offscreen), each against its own nginx-rtmp on 127.0.0.1:
#
#   drops     a live rtmp source (360p, a key frame every second) played with
#             recording on; the publisher (ffmpeg) is killed and started again
#             SOAK_DROPS times. After each drop the player must reconnect (a
#             new recording starts and pictures arrive again) and the dropped
#             recording must be valid (ffprobe: video and sound, >= 1 s).
#             One line per drop with the player's resident memory (VmRSS),
#             open descriptors and threads.
#   playback  a live 720p source (a generated file, looped) played for
#             SOAK_MINUTES minutes; resident memory sampled every
#             SOAK_SAMPLE_SECONDS, with first/last/peak and the slope (linear
#             fit, kB per minute, over all samples and over the second half).
#   cycles    SOAK_CYCLES open/stop cycles of a local file with an
#             AddressSanitizer build: the leak check at the exit must find
#             nothing, and the thread count after the cycles must equal the one
#             after the first cycle.
#   all       playback in the background while drops and then cycles run.
#
# Usage: bench/soak.sh [all|drops|playback|cycles]      (default: all)
# Environment:
#   SOAK_DIR            work folder (default /tmp/tarvox-soak); results in
#                       $SOAK_DIR/<mode>/results.txt
#   SOAK_DROPS=50  SOAK_MINUTES=30  SOAK_SAMPLE_SECONDS=60  SOAK_CYCLES=200
#   SOAK_DROP_MODE      how nginx shows the reader a dropped publisher:
#                       idle (idle_streams off: an I/O error, default),
#                       restart (play_restart on: end of file), block (nginx
#                       default: no more data; noticed after the engine's
#                       10 s stall time-out)
#   SOAK_RECORD_SECONDS recorded before each drop (default 2)
#   SOAK_BIN            the soak driver for drops/playback (default: built here,
#                       RelWithDebInfo, into SOAK_BUILD=build-soak)
#   SOAK_ASAN_BIN       the driver for cycles (default: built here, Debug with
#                       sanitizers, into SOAK_ASAN_BUILD=build-soak-asan)
# Exits 1 when a run found a fault (no reconnect, an invalid recording, a
# leak, a thread left, the player gone). Every wait has a deadline; servers
# and players are stopped on exit.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/media-common.sh"
MODE=${1:-all}
WORK=${SOAK_DIR:-/tmp/tarvox-soak}
DROPS=${SOAK_DROPS:-50}
MINUTES=${SOAK_MINUTES:-30}
SAMPLE=${SOAK_SAMPLE_SECONDS:-60}
CYCLES=${SOAK_CYCLES:-200}
DROP_MODE=${SOAK_DROP_MODE:-idle}
RECORD_SECONDS=${SOAK_RECORD_SECONDS:-2}
case "$MODE" in all | drops | playback | cycles) ;; *)
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
  ;;
esac
mkdir -p "$WORK"
export QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT

now_ms() { date +%s%3N; }

# ---- Builds -------------------------------------------------------------------
build_driver() {  # build-folder cmake-options... -> path of tarvox-soak
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DTARVOX_BENCH=ON -DTARVOX_TESTS=OFF "$@" >/dev/null
  fi
  nice -n 19 ninja -C "$dir" -j 2 tarvox-soak >&2
  echo "$dir/bench/soak/tarvox-soak"
}
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ "$MODE" != cycles ] && [ -z "${SOAK_BIN:-}" ]; then
  SOAK_BIN=$(build_driver "${SOAK_BUILD:-$ROOT/build-soak}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}")
fi
if { [ "$MODE" = cycles ] || [ "$MODE" = all ]; } && [ -z "${SOAK_ASAN_BIN:-}" ]; then
  SOAK_ASAN_BIN=$(build_driver "${SOAK_ASAN_BUILD:-$ROOT/build-soak-asan}" \
    -DCMAKE_BUILD_TYPE=Debug -DTARVOX_SANITIZE=ON "${launcher[@]}")
fi

# ---- Helpers ------------------------------------------------------------------
# sanitizer_reports FILE: the first reports of a sanitizer build in a
# player's error output (a driver built with sanitizers checks for leaks
# when it ends); nothing and false when there are none.
sanitizer_reports() {
  grep -m3 'ERROR: LeakSanitizer\|ERROR: AddressSanitizer\|runtime error\|SUMMARY: AddressSanitizer' "$1"
}

# proc_figures PID -> "rss_kB fds threads"
proc_figures() {
  local rss fds threads
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0)
  fds=$(ls "/proc/$1/fd" 2>/dev/null | wc -l)
  threads=$(ls "/proc/$1/task" 2>/dev/null | wc -l)
  echo "${rss:-0} $fds $threads"
}

# Lines the driver printed (its stdout in $1): how many start with $2, and
# the last one's value.
count_lines() { grep -c "^$2 " "$1" || true; }
last_value() { grep "^$2 " "$1" | tail -1 | cut -d' ' -f2-; }
pictures_now() {
  local v
  v=$(last_value "$1" pictures)
  echo "${v:-0}"
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  while ! "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# probe_recording FILE -> "ok SECONDS" or "bad REASON"
probe_recording() {
  local out duration
  if ! out=$(ffprobe -v error -show_entries stream=codec_type:format=duration -of csv=p=0 "$1" 2>&1); then
    echo "bad ffprobe-failed"
    return
  fi
  duration=$(grep -E '^[0-9.]+$' <<<"$out" | head -1)
  if ! grep -qx video <<<"$out" || ! grep -qx audio <<<"$out"; then
    echo "bad streams:$(grep -E '^[a-z]+$' <<<"$out" | tr '\n' ,)"
  elif [ -z "$duration" ] || ! awk "BEGIN{exit !($duration >= 1.0)}"; then
    echo "bad duration:${duration:-none}"
  else
    echo "ok $duration"
  fi
}

# start_live DIR NAME MEDIA [RTMP_OPTIONS]: nginx and a looping publisher;
# sets RTMP_URL, PUBLISHER (PID) and NGINX (PID).
start_live() {
  local dir=$1 name=$2 media=$3 options=${4:-} port
  port=$(free_port)
  write_nginx_conf "$dir/nginx" "$port" "$(free_port)" "$options"
  start_nginx "$dir/nginx"
  NGINX=$!
  pids+=("$NGINX")
  wait_port "$port"
  RTMP_URL="rtmp://127.0.0.1:$port/live/$name"
  start_publisher "$dir" "$media"
  wait_rtmp_playable "$RTMP_URL"
}
start_publisher() {  # DIR MEDIA -> PUBLISHER
  ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -i "$2" -c copy -f flv "$RTMP_URL" \
    >>"$1/publisher.log" 2>&1 </dev/null &
  PUBLISHER=$!
  pids+=("$PUBLISHER")
}

# ---- Drops --------------------------------------------------------------------
run_drops() {
  local dir="$WORK/drops" media="$WORK/soak-360p.mp4" options=
  rm -rf "$dir"
  mkdir -p "$dir/rec"
  make_media "$media" 640x360 30 60
  case "$DROP_MODE" in
    idle) options="idle_streams off;" ;;
    restart) options="play_restart on;" ;;
    block) ;;
    *) echo "SOAK_DROP_MODE: idle, restart or block" >&2; return 2 ;;
  esac
  start_live "$dir" drops "$media" "$options"
  local out="$dir/driver.out" results="$dir/results.txt"
  nice "$SOAK_BIN" --record-dir "$dir/rec" --status-ms 200 "$RTMP_URL" >"$out" 2>"$dir/driver.err" &
  local player=$!
  pids+=("$player")
  local faults=0 i file recs reconnects pics t0 took verdict rss fds threads heap rss5= fds5= heap5= first=
  alive() { kill -0 "$player" 2>/dev/null; }
  recording_started() { [ "$(count_lines "$out" recording)" -gt "$1" ]; }
  file_grows() { [ -s "$1" ] && [ "$(pictures_now "$out")" -ge "$2" ]; }
  drop_noticed() { [ "$(count_lines "$out" reconnecting)" -gt "$1" ] || ! alive; }
  back_again() {
    [ "$(count_lines "$out" recording)" -gt "$1" ] && [ -s "$(last_value "$out" recording)" ] &&
      [ "$(pictures_now "$out")" -gt "$2" ]
  }
  {
    echo "drops: $DROPS, nginx drop mode $DROP_MODE, $RECORD_SECONDS s recorded before each"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  } | tee "$results"
  if ! wait_until 60 recording_started 0; then
    echo "FAULT: no recording started within 60 s (see $dir/driver.err)" | tee -a "$results"
    return 1
  fi
  for i in $(seq "$DROPS"); do
    file=$(last_value "$out" recording)
    recs=$(count_lines "$out" recording)
    reconnects=$(count_lines "$out" reconnecting)
    # Record a while: the file has data and RECORD_SECONDS of pictures passed.
    pics=$(($(pictures_now "$out") + RECORD_SECONDS * 30))
    if ! wait_until 60 file_grows "$file" "$pics"; then
      echo "FAULT: drop $i: the recording $file did not grow" | tee -a "$results"
      faults=$((faults + 1))
      break
    fi
    t0=$(now_ms)
    kill -9 "$PUBLISHER"
    wait "$PUBLISHER" 2>/dev/null || true
    if ! wait_until 60 drop_noticed "$reconnects" || ! alive; then
      echo "FAULT: drop $i: the player did not notice the drop (or is gone)" | tee -a "$results"
      faults=$((faults + 1))
      break
    fi
    pics=$(pictures_now "$out")
    start_publisher "$dir" "$media"
    if ! wait_until 90 back_again "$recs" "$pics"; then
      echo "FAULT: drop $i: no reconnection within 90 s" | tee -a "$results"
      faults=$((faults + 1))
      break
    fi
    took=$(($(now_ms) - t0))
    verdict=$(probe_recording "$file")
    [ "${verdict%% *}" = ok ] || faults=$((faults + 1))
    read -r rss fds threads <<<"$(proc_figures "$player")"
    heap=$(last_value "$out" heap)
    [ -z "$first" ] && first="$rss $fds $threads"
    [ "$i" -eq 5 ] && rss5=$rss && fds5=$fds && heap5=$heap
    printf 'drop %3d  back after %5d ms  %-26s %-14s rss %7d kB  heap %7d kB  fds %3d  threads %3d\n' \
      "$i" "$took" "$(basename "$file")" "$verdict" "$rss" "${heap:-0}" "$fds" "$threads" |
      tee -a "$results"
  done
  # The last recording ends with an orderly stop.
  file=$(last_value "$out" recording)
  kill -TERM "$player" 2>/dev/null || true
  wait_until 30 eval '! alive' || echo "FAULT: the player did not end on SIGTERM" | tee -a "$results"
  verdict=$(probe_recording "$file")
  [ "${verdict%% *}" = ok ] || faults=$((faults + 1))
  echo "last recording $(basename "$file") after the stop: $verdict" | tee -a "$results"
  if sanitizer_reports "$dir/driver.err" | tee -a "$results"; then faults=$((faults + 1)); fi
  local total bad=0 f
  total=$(find "$dir/rec" -type f | wc -l)
  for f in "$dir/rec"/*; do
    [ "$(probe_recording "$f" | cut -d' ' -f1)" = ok ] || { bad=$((bad + 1)); echo "invalid: $f" | tee -a "$results"; }
  done
  {
    echo "recordings: $total files, $bad invalid; reconnections seen: $(count_lines "$out" reconnecting)," \
      "Playing reported $(count_lines "$out" playing) times, failures $(count_lines "$out" failed)"
    echo "after drop 1: rss/fds/threads ${first:-?}"
    echo "after drop 5: rss ${rss5:-?} kB, heap in use ${heap5:-?} kB, fds ${fds5:-?}"
    echo "after drop $i: rss ${rss:-?} kB, heap in use ${heap:-?} kB, fds ${fds:-?}, threads ${threads:-?}"
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "faults: $((faults + bad))"
  } | tee -a "$results"
  [ $((faults + bad)) -eq 0 ]
}

# ---- Playback -----------------------------------------------------------------
run_playback() {
  local dir="$WORK/playback" media="$WORK/soak-720p.mp4"
  rm -rf "$dir"
  mkdir -p "$dir"
  make_media "$media" 1280x720 60 60
  start_live "$dir" playback "$media"
  local out="$dir/driver.out" results="$dir/results.txt" samples="$dir/samples.txt"
  nice "$SOAK_BIN" "$RTMP_URL" >"$out" 2>"$dir/driver.err" &
  local player=$!
  pids+=("$player")
  {
    echo "playback: $MINUTES min of live 720p, a sample every $SAMPLE s"
    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  } | tee "$results"
  : >"$samples"
  local start next n last_pics=0 pics faults=0 rss fds threads heap
  start=$(now_ms)
  local samples_total=$((MINUTES * 60 / SAMPLE))
  for n in $(seq "$samples_total"); do
    # A sampling period, not a wait for something to happen.
    next=$((start + n * SAMPLE * 1000))
    while [ "$(now_ms)" -lt "$next" ]; do
      kill -0 "$player" 2>/dev/null || break 2
      sleep 1
    done
    read -r rss fds threads <<<"$(proc_figures "$player")"
    pics=$(pictures_now "$out")
    heap=$(last_value "$out" heap)
    printf 'sample %3d  at %6.1f min  rss %7d kB  heap %7d kB  fds %3d  threads %3d  pictures %7d (+%d)\n' \
      "$n" "$(awk "BEGIN{print $n * $SAMPLE / 60}")" "$rss" "${heap:-0}" "$fds" "$threads" "$pics" \
      "$((pics - last_pics))" | tee -a "$results"
    echo "$(awk "BEGIN{print $n * $SAMPLE / 60}") $rss ${heap:-0}" >>"$samples"
    if [ "$pics" -le "$last_pics" ]; then
      echo "FAULT: no picture in the last $SAMPLE s" | tee -a "$results"
      faults=$((faults + 1))
    fi
    last_pics=$pics
  done
  if ! kill -0 "$player" 2>/dev/null; then
    echo "FAULT: the player ended early (see $dir/driver.err)" | tee -a "$results"
    faults=$((faults + 1))
  fi
  kill -TERM "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  if sanitizer_reports "$dir/driver.err" | tee -a "$results"; then faults=$((faults + 1)); fi
  python3 - "$samples" <<'PY' | tee -a "$results"
import sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
def slope(p):
    if len(p) < 2: return 0.0
    mx = sum(x for x, _ in p) / len(p); my = sum(y for _, y in p) / len(p)
    d = sum((x - mx) ** 2 for x, _ in p)
    return sum((x - mx) * (y - my) for x, y in p) / d if d else 0.0
for name, col in (("rss", 1), ("heap in use", 2)):
    pts = [(r[0], r[col]) for r in rows]
    if pts:
        print("%s: first %d kB, last %d kB, peak %d kB; slope %.1f kB/min over all samples, "
              "%.1f kB/min over the second half"
              % (name, pts[0][1], pts[-1][1], max(y for _, y in pts), slope(pts),
                 slope(pts[len(pts) // 2:])))
PY
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); faults: $faults" | tee -a "$results"
  [ "$faults" -eq 0 ]
}

# ---- Cycles -------------------------------------------------------------------
run_cycles() {
  local dir="$WORK/cycles" media="$WORK/soak-cycles.mp4"
  rm -rf "$dir"
  mkdir -p "$dir"
  make_media "$media" 640x360 30 10
  local out="$dir/driver.out" err="$dir/driver.err" results="$dir/results.txt" rc=0
  echo "cycles: $CYCLES open/stop cycles of $(basename "$media") ($(basename "$SOAK_ASAN_BIN"), sanitizers)" |
    tee "$results"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}" \
    nice "$SOAK_ASAN_BIN" --cycles "$CYCLES" --pictures 5 "$media" >"$out" 2>"$err" || rc=$?
  local threads
  threads=$(grep '^threads ' "$out" | awk '{printf "%s/%s ", $2, $4}')
  local before first after
  read -r before first after <<<"$threads"
  {
    echo "cycles done: $(count_lines "$out" cycle) (with pictures: $(grep -c '^cycle .* pictures [1-9]' "$out" || true))"
    echo "threads/fds before the first cycle: ${before:-?}, after the first: ${first:-?}, after the last: ${after:-?}"
    if grep -q 'LeakSanitizer' "$err"; then
      echo "LeakSanitizer: $(grep 'SUMMARY: AddressSanitizer' "$err" | head -1)"
    else
      echo "LeakSanitizer: no leak reported"
    fi
    sanitizer_reports "$err" || true
    echo "exit code $rc"
  } | tee -a "$results"
  [ "$rc" -eq 0 ] && [ -n "$after" ] && [ "${after%%/*}" = "${first%%/*}" ]
}

status=0
case "$MODE" in
  drops) run_drops || status=1 ;;
  playback) run_playback || status=1 ;;
  cycles) run_cycles || status=1 ;;
  all)
    (
      pids=()
      trap cleanup EXIT
      trap 'exit 143' TERM INT
      run_playback
    ) >"$WORK/playback.log" 2>&1 &
    back=$!
    run_drops || status=1
    run_cycles || status=1
    wait "$back" || status=1
    cat "$WORK/playback/results.txt"
    ;;
esac
exit "$status"
