#!/bin/bash
# One of two instances killed during a messaging run: two instances on one
# PostgreSQL database, WS_CONNECTIONS (200) clients split over them sending
# WS_RATE (50) messages/s for WS_SECONDS (10); the first instance gets
# SIGKILL WS_KILL_AT (4) seconds in. Its clients reconnect to the other and
# ask for their messages (GET_MESSAGES); every message the server confirmed
# must arrive. Exit status 1 when any was lost.
#
#   bench/server/ws-kill.sh [path/to/tarvox-server] [path/to/tarvox-wsload]
set -euo pipefail

BIN=$(realpath "${1:-build-rel/server/tarvox-server}")
LOAD=$(realpath "${2:-build-rel/bench/wsload/tarvox-wsload}")
N=${WS_CONNECTIONS:-200}
RATE=${WS_RATE:-50}
SECS=${WS_SECONDS:-10}
KILL_AT=${WS_KILL_AT:-4}
. "$(dirname "$0")/ws-common.sh"

start_postgres || exit 0
start_server "$PG_URL" kill1
url1=$WS_URL pid1=$SERVER_PID
start_server "$PG_URL" kill2
echo "=== kill: $N connections over two instances, instance 1 killed at ${KILL_AT}s"
status=0
"$LOAD" --db "$PG_URL" --url "$url1" --url "$WS_URL" --server-pid "$SERVER_PID" \
    --connections "$N" --rate "$RATE" --duration "$SECS" --kill-pid "$pid1" \
    --kill-at "$KILL_AT" || status=$?
exit $status
