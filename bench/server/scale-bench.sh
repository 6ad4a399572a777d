#!/bin/bash
# Keep-alive throughput of the reference server on SQLite and on PostgreSQL,
# with one instance and with two behind nginx (the sample site in
# server/deploy), loopback only, bounded in time: wrk for BENCH_SECONDS
# (default 5) per run with BENCH_CONNECTIONS (default 50) connections, on
# the configuration and on search (demo catalogue, empty name, 50 results).
#
#   bench/server/scale-bench.sh [path/to/tarvox-server]
#
# Prints one table row per run: engine, instances, endpoint, requests/s and
# p99 latency. A throwaway PostgreSQL cluster is made in a temporary folder
# (run as "nobody" when started as root) and removed at the end.
set -euo pipefail

BIN=${1:-build-test/server/tarvox-server}
SECONDS_PER_RUN=${BENCH_SECONDS:-5}
CONNECTIONS=${BENCH_CONNECTIONS:-50}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d /tmp/tarvox-scale-XXXXXX)
PIDS=()
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)

as_owner() {
    if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else "$@"; fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 1 300); do
        (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "port $1 did not open" >&2
    return 1
}
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "${PGPORT:-}" ]; then as_owner "$PGBIN/pg_ctl" -D "$WORK/pg" -m immediate -w stop >/dev/null 2>&1 || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

start_server() {  # db datadir port wsport
    mkdir -p "$4"
    "$BIN" --db "$1" --data-dir "$4" --host 127.0.0.1 --port "$2" --ws-port "$3" \
        --seed-demo --no-media --peer-connections 1000 >>"$WORK/server.log" 2>&1 &
    PIDS+=($!)
    wait_port "$2"
}

stop_servers() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    PIDS=()
}

start_nginx() {  # port1 port2 ws1 ws2 -> sets PROXY
    PROXY=$(free_port)
    local ws; ws=$(free_port)
    mkdir -p "$WORK/nginx/logs"
    sed -e "s/127.0.0.1:8081/127.0.0.1:$1/; s/127.0.0.1:8082/127.0.0.1:$2/" \
        -e "s/127.0.0.1:8091/127.0.0.1:$3/; s/127.0.0.1:8092/127.0.0.1:$4/" \
        -e "s/127.0.0.1:8080/127.0.0.1:$PROXY/; s/127.0.0.1:8090/127.0.0.1:$ws/" \
        "$SRC/server/deploy/tarvox-nginx.conf" >"$WORK/nginx/tarvox.conf"
    local t="$WORK/nginx/logs"
    cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off; worker_processes 1; error_log $t/error.log warn; pid $WORK/nginx/nginx.pid;
events { worker_connections 1024; }
http { access_log off; client_body_temp_path $t/body; proxy_temp_path $t/proxy;
  fastcgi_temp_path $t/fcgi; uwsgi_temp_path $t/uwsgi; scgi_temp_path $t/scgi;
  include $WORK/nginx/tarvox.conf; }
CONF
    nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
    PIDS+=($!)
    wait_port "$PROXY"
}

measure() {  # engine instances name port path
    local out rps p99
    out=$(wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_PER_RUN}s" --latency "http://127.0.0.1:$4$5")
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    printf '| %-10s | %d | %-13s | %10s | %8s |\n' "$1" "$2" "$3" "$rps" "$p99"
}

run_set() {  # engine db-of-instance-1 db-of-instance-2
    local p1 p2 w1 w2
    p1=$(free_port); w1=$(free_port); p2=$(free_port); w2=$(free_port)
    local config="/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0"
    local search="/pelmora/stream_v2/search_streams.php?Type=1&Name=&StartIndex=0&MaxResult=50"
    start_server "$2" "$p1" "$w1" "$WORK/data1"
    measure "$1" 1 configuration "$p1" "$config"
    measure "$1" 1 search "$p1" "$search"
    start_server "$3" "$p2" "$w2" "$WORK/data2"
    start_nginx "$p1" "$p2" "$w1" "$w2"
    measure "$1" 2 configuration "$PROXY" "$config"
    measure "$1" 2 search "$PROXY" "$search"
    stop_servers
}

echo "| engine     | n | endpoint      | requests/s |      p99 |"
echo "|------------|---|---------------|------------|----------|"
# Two SQLite instances share one file (WAL); fine for reads, not for messaging.
run_set sqlite "$WORK/sqlite/tarvox.db" "$WORK/sqlite/tarvox.db"

if [ -z "$PGBIN" ]; then
    echo "PostgreSQL server programs missing: PostgreSQL rows skipped" >&2
    exit 0
fi
[ "$(id -u)" = 0 ] && chown nobody "$WORK"
as_owner "$PGBIN/initdb" -D "$WORK/pg" -U tarvox --auth=trust -E UTF8 --no-sync >/dev/null
PGPORT=$(free_port)
as_owner "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg.log" -w \
    -o "-p $PGPORT -k $WORK -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null
as_owner "$PGBIN/createdb" -h 127.0.0.1 -p "$PGPORT" -U tarvox tarvox
URL="postgresql://tarvox@127.0.0.1:$PGPORT/tarvox"
run_set postgresql "$URL" "$URL"
