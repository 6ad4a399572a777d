#!/bin/bash
# Messaging load on the reference server, loopback only, bounded in time:
# tarvox-wsload (bench/wsload) against fresh servers.
#
#   bench/server/ws-bench.sh [path/to/tarvox-server] [path/to/tarvox-wsload]
#
#  1. held       WS_CONNECTIONS (10000) connections on one instance (SQLite),
#                WS_RATE (1000) messages/s for WS_SECONDS (10): connections
#                signed in, server memory per connection, delivery p99, lost
#  2. slow       WS_SLOW_CONNECTIONS (1000) connections at WS_RATE, once
#                without and once with a client that stops reading
#  3. postgres   as 1 on PostgreSQL, one instance
#  4. cross      WS_CROSS_CONNECTIONS (1000) connections split over two
#                instances on one PostgreSQL database, WS_CROSS_RATE (500)/s:
#                every message crosses instances (LISTEN/NOTIFY)
# WS_RUNS picks runs (default "held slow postgres cross").
# Figures on a loaded machine vary; each report carries the load average.
set -euo pipefail

BIN=$(realpath "${1:-build-rel/server/tarvox-server}")
LOAD=$(realpath "${2:-build-rel/bench/wsload/tarvox-wsload}")
N=${WS_CONNECTIONS:-10000}
RATE=${WS_RATE:-1000}
SECS=${WS_SECONDS:-10}
SLOW_N=${WS_SLOW_CONNECTIONS:-1000}
CROSS_N=${WS_CROSS_CONNECTIONS:-1000}
CROSS_RATE=${WS_CROSS_RATE:-500}
RUNS=${WS_RUNS:-held slow postgres cross}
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
    slow)
        start_server "$WORK/slow.db" slow
        run_load "slow: $SLOW_N connections, no slow reader" --db "$WORK/slow.db" \
            --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$SLOW_N" --rate "$RATE" \
            --duration "$SECS"
        run_load "slow: $SLOW_N connections and one slow reader" --db "$WORK/slow.db" \
            --url "$WS_URL" --server-pid "$SERVER_PID" --connections "$SLOW_N" --rate "$RATE" \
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
            run_load "postgres: $N connections, one instance" --db "$PG_URL" --url "$WS_URL" \
                --server-pid "$SERVER_PID" --connections "$N" --rate "$RATE" --duration "$SECS"
        else
            start_server "$PG_URL" cross1
            url1=$WS_URL pid1=$SERVER_PID
            start_server "$PG_URL" cross2
            run_load "cross: $CROSS_N connections over two instances, PostgreSQL" --db "$PG_URL" \
                --url "$url1" --url "$WS_URL" --server-pid "$pid1" --server-pid "$SERVER_PID" \
                --connections "$CROSS_N" --rate "$CROSS_RATE" --duration "$SECS"
        fi
        stop_servers ;;
    *) echo "unknown run $run" >&2; exit 2 ;;
    esac
done
