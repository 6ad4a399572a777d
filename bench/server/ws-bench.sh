#!/bin/bash
# Messaging load on the reference server, loopback only, bounded in time:
# tarvox-wsload (bench/wsload) against fresh servers.
#
#   bench/server/ws-bench.sh [path/to/tarvox-server] [path/to/tarvox-wsload]
#
#  held      WS_CONNECTIONS (10000) connections on one instance (SQLite) at
#            WS_RATE (200) messages/s: connections signed in, server memory
#            per connection, delivery p99, lost
#  rate      WS_RATE_CONNECTIONS (1000) connections at WS_HIGH_RATE (1000)/s:
#            how many messages/s one instance delivers, and their p99
#  slow      WS_RATE_CONNECTIONS connections at WS_RATE: alone; with one more
#            client that gets every fifth message (60,000 bytes) and reads
#            them (the control); with that client not reading
#  postgres  WS_RATE_CONNECTIONS connections on one instance on PostgreSQL at
#            WS_CROSS_RATE (500)/s
#  cross     the same split over two instances on one PostgreSQL database:
#            every message crosses instances (LISTEN/NOTIFY)
# Each run sends for WS_SECONDS (10). WS_RUNS picks runs (default all, in
# this order). Figures on a loaded machine vary; each report carries the load
# average and the processor time each process used while sending.
set -euo pipefail

BIN=$(realpath "${1:-build-rel/server/tarvox-server}")
LOAD=$(realpath "${2:-build-rel/bench/wsload/tarvox-wsload}")
N=${WS_CONNECTIONS:-10000}
RATE=${WS_RATE:-200}
SECS=${WS_SECONDS:-10}
RATE_N=${WS_RATE_CONNECTIONS:-1000}
HIGH_RATE=${WS_HIGH_RATE:-1000}
CROSS_RATE=${WS_CROSS_RATE:-500}
RUNS=${WS_RUNS:-held rate slow postgres cross}
. "$(dirname "$0")/ws-common.sh"

run_load() {  # title, then tarvox-wsload arguments
    echo "=== $1"
    shift
    "$LOAD" "$@" || echo "(tarvox-wsload exit status $?)"
    echo
}

for run in $RUNS; do
    case $run in
    held)
        start_server "$WORK/held.db" held
        run_load "held: $N connections, one instance, SQLite" --db "$WORK/held.db" \
            --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$N" --rate "$RATE" \
            --duration "$SECS"
        stop_servers ;;
    rate)
        start_server "$WORK/rate.db" rate
        run_load "rate: $RATE_N connections at $HIGH_RATE messages/s, one instance, SQLite" \
            --db "$WORK/rate.db" --url "$WS_URL" --server-pid "$SERVER_PID" \
            --connections "$RATE_N" --rate "$HIGH_RATE" --duration "$SECS"
        stop_servers ;;
    slow)
        start_server "$WORK/slow.db" slow
        run_load "slow: $RATE_N connections, no slow reader" --db "$WORK/slow.db" \
            --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$RATE_N" --rate "$RATE" \
            --duration "$SECS"
        run_load "slow: $RATE_N connections and one client reading every fifth message (60 KB)" \
            --db "$WORK/slow.db" --url "$WS_URL" --server-pid "$SERVER_PID" \
            --connections "$RATE_N" --rate "$RATE" --duration "$SECS" --big-reader
        run_load "slow: $RATE_N connections and one slow reader" --db "$WORK/slow.db" \
            --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$RATE_N" --rate "$RATE" \
            --duration "$SECS" --slow-reader
        echo "server log on the slow reader:"
        grep -a "does not read" "$WORK/slow.log" || echo "  (not closed)"
        echo
        stop_servers ;;
    postgres|cross)
        if [ -z "$PGPORT" ]; then start_postgres || continue; fi
        new_pg_database "load_$run"
        if [ "$run" = postgres ]; then
            start_server "$PG_URL" pg1
            run_load "postgres: $RATE_N connections, one instance" --db "$PG_URL" \
                --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$RATE_N" \
                --rate "$CROSS_RATE" --duration "$SECS"
        else
            start_server "$PG_URL" cross1
            url1=$WS_URL pid1=$SERVER_PID
            start_server "$PG_URL" cross2
            run_load "cross: $RATE_N connections over two instances, PostgreSQL" --db "$PG_URL" \
                --url "$url1" --url "$WS_URL" --server-pid "$pid1" --server-pid "$SERVER_PID" \
                --connections "$RATE_N" --rate "$CROSS_RATE" --duration "$SECS"
        fi
        stop_servers ;;
    *) echo "unknown run $run" >&2; exit 2 ;;
    esac
done
