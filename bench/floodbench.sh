#!/usr/bin/env bash
# floodbench.sh: hostile connection loads against a Volen server on a private
# configuration (text queue suspended, every network detail logged), and what a normal
# client on another address gets meanwhile.
#
# Usage: bash bench/floodbench.sh [BUILD]
# BUILD holds volen and bench/floodbench (default build); VOLEN=path measures another
# server program (an older build, say) with the same load. ONLY (all) picks among:
#   junk       8 s of a client that sends "x\n" after its job and reads each reply, as
#              fast as it can; the log bytes written meanwhile and the job times of a
#              second client that sends a job every 250 ms
#   one-host   20,500 silent connections from one address under the descriptor limit
#              this shell has (ulimit -n), then five jobs from another address
#   many-hosts 19,000 silent connections from 100 addresses, which the server holds
#              under that limit, then five jobs from another address
# Each case starts the server afresh and stops it with SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
volen="$(realpath "${VOLEN:-$build/volen}")"
flood="$build/bench/floodbench"
only="${ONLY:-junk one-host many-hosts}"
[ -x "$volen" ] || { echo "floodbench.sh: no server at $volen" >&2; exit 2; }
[ -x "$flood" ] || { echo "floodbench.sh: no load generator at $flood" >&2; exit 2; }

work="$(mktemp -d)"
server=""
stop_server() {
    if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
        kill -TERM "$server"
        wait "$server" 2>/dev/null || true
    fi
    server=""
}
trap 'stop_server; rm -rf "$work"' EXIT

# start_server LIMIT: a fresh configuration and server; LIMIT empty keeps the shell's.
start_server() {
    local limit="$1"
    port=$((20000 + RANDOM % 12000))
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((20000 + RANDOM % 12000)); done
    root="$work/volen-$port"
    mkdir -p "$root/queues/text" "$root/output"
    cat > "$root/volen.ini" <<INI
[Settings]
QueueDir=$root/queues
Ini=$root/volen.ini

[Queues]
Queue1=text

[text]
queuedir=$root/queues/text

[Security]
Port=1

[LogOptions]
LogNetwork=1
LogNetworkHi=1

[WindowPos]
Visible=none
INI
    printf '[Protocols]\nProto1=lpd:%s\n' "$port" > "$root/protocol.ini"
    printf '[windows]\nspooler=yes\n\n[devices]\nBench PDF=PDF,%s\n' "$root/output" > "$root/win.ini"
    printf '[Settings]\nEnabled=1\nRunning=0\nType=0\nSeqno=1\nDevice=Bench PDF,PDF,%s\n' \
        "$root/output" > "$root/queues/text/queue.ini"
    local run=()
    [ -z "$limit" ] || run=(prlimit "--nofile=$limit:$limit")
    VOLEN_WINDIR="$root" XDG_RUNTIME_DIR="$root" QT_QPA_PLATFORM=offscreen \
        CUPS_SERVER="$work/no-cups.sock" "${run[@]}" "$volen" > "$root/volen.out" 2>&1 &
    server=$!
    for _ in $(seq 300); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
}

log_bytes() { cat "$root"/queues/logfiles/*.log 2>/dev/null | wc -c; }

for case in $only; do
    case "$case" in
    junk)
        echo "== junk: 8 s of a client sending \"x\\n\" after its job"
        start_server ""
        before="$(log_bytes)"
        "$flood" junk "$port" text 8
        echo "log written during the flood: $(( $(log_bytes) - before )) bytes"
        stop_server
        ;;
    one-host)
        echo "== one-host: 20,500 silent connections from 127.0.1.1 (limit $(ulimit -n))"
        start_server ""
        "$flood" idle "$port" text 20500 1 "$server"
        stop_server
        ;;
    many-hosts)
        echo "== many-hosts: 19,000 silent connections from 100 addresses (limit $(ulimit -n))"
        start_server ""
        "$flood" idle "$port" text 19000 100 "$server"
        stop_server
        ;;
    *) echo "floodbench.sh: no case $case" >&2; exit 2 ;;
    esac
done
