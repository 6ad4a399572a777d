# Shared by the websocket benchmarks (sourced): a work folder, servers on
# free loopback ports, a throwaway PostgreSQL cluster, cleanup at exit.
# Expects BIN (tarvox-server) and LOAD (tarvox-wsload) to be set.
# WS_WORK_DIR (default /tmp) holds the databases: on a slow disk every
# message waits for its synchronous commits, so /dev/shm measures the
# server itself and /tmp the server on that disk.
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${WS_WORK_DIR:-/tmp}/tarvox-ws-XXXXXX")
PIDS=()
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
PGPORT=

# Each instance holds one socket per connection; the tool the other end.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || ulimit -n 65536 2>/dev/null || true

as_owner() {
    if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else "$@"; fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 1 600); do
        (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "port $1 did not open" >&2
    return 1
}
stop_servers() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    PIDS=()
}
cleanup() {
    stop_servers
    if [ -n "$PGPORT" ]; then as_owner "$PGBIN/pg_ctl" -D "$WORK/pg" -m immediate -w stop >/dev/null 2>&1 || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# start_server DB NAME: starts an instance; sets SERVER_PID and WS_URL.
start_server() {
    local port ws
    port=$(free_port); ws=$(free_port)
    mkdir -p "$WORK/$2"
    "$BIN" --db "$1" --data-dir "$WORK/$2" --host 127.0.0.1 --port "$port" --ws-port "$ws" \
        --no-media >>"$WORK/$2.log" 2>&1 &
    SERVER_PID=$!
    PIDS+=("$SERVER_PID")
    wait_port "$port"
    wait_port "$ws"
    WS_URL="ws://127.0.0.1:$ws/"
}

# start_postgres: a cluster in the work folder; sets PG_URL. Returns 1 (with
# a message) where the PostgreSQL server programs are missing.
start_postgres() {
    if [ -z "$PGBIN" ]; then
        echo "PostgreSQL server programs missing: PostgreSQL runs skipped" >&2
        return 1
    fi
    [ "$(id -u)" = 0 ] && chown nobody "$WORK"
    as_owner "$PGBIN/initdb" -D "$WORK/pg" -U tarvox --auth=trust -E UTF8 --no-sync >/dev/null
    PGPORT=$(free_port)
    as_owner "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg.log" -w \
        -o "-p $PGPORT -k $WORK -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null
    as_owner "$PGBIN/createdb" -h 127.0.0.1 -p "$PGPORT" -U tarvox tarvox
    PG_URL="postgresql://tarvox@127.0.0.1:$PGPORT/tarvox"
}

# new_pg_database NAME: a fresh database in the cluster; sets PG_URL.
new_pg_database() {
    as_owner "$PGBIN/createdb" -h 127.0.0.1 -p "$PGPORT" -U tarvox "$1"
    PG_URL="postgresql://tarvox@127.0.0.1:$PGPORT/$1"
}
