#!/usr/bin/env bash
# Idle window CPU: starts the tarvox program under Xvfb with a fresh settings
# folder and nothing to play, waits for it to settle, and prints the CPU time
# (user + system, all threads) it used over the next 10 s. The idle window
# repaints only on request, so the figure should be close to 0.
#
# Usage: bench/idle-cpu.sh [tarvox binary]   (default: build/app/tarvox)
# Environment: IDLE_SECONDS (default 10), SETTLE_SECONDS (default 3).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build/app/tarvox}
MEASURE=${IDLE_SECONDS:-10}
SETTLE=${SETTLE_SECONDS:-3}
[ -x "$BIN" ] || { echo "no tarvox binary at $BIN (build the tarvox target)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/tarvox-idle.XXXXXX)
DISPLAY_NO=${IDLE_DISPLAY:-:58}
Xvfb "$DISPLAY_NO" -screen 0 1600x1000x24 >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
cleanup() {
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null || true
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
sleep 1

mkdir -p "$WORK/home" "$WORK/config"
DISPLAY=$DISPLAY_NO HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config ASAN_OPTIONS=detect_leaks=0 \
  "$BIN" >"$WORK/tarvox.log" 2>&1 &
APP=$!
sleep "$SETTLE"

ticks() { awk '{print $14 + $15}' "/proc/$APP/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$MEASURE"
after=$(ticks)
awk -v t=$((after - before)) -v hz="$hz" -v s="$MEASURE" \
  'BEGIN { printf "idle CPU over %d s: %.2f s (%.1f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
