#!/usr/bin/env bash
# lpdbench.sh: runs lpdbench against a Volen server on a private configuration whose
# text queue is suspended, so only receiving and storing jobs is measured.
#
# Usage: bash bench/lpdbench.sh [BUILD] [CLIENTS JOBS SIZE]...
# BUILD is the build directory holding volen and bench/lpdbench (default build); each
# CLIENTS JOBS SIZE triple is one lpdbench run (default: 1 100 1024, 8 50 1024,
# 1 2 100000000). The server runs headless on a free loopback port and is stopped with
# SIGTERM at the end; every run sends into the same queue. Each run's figures are
# followed by the server's processor time, user and system, during that run.
# VISIBLE=none opens no window (by default the queue status window opens, as it does
# for a server run the first time); VISIBLE=QueueStatus,Log opens those.
# VOLEN_WRAPPER runs the server under a tool, e.g. "strace -c -f -o counts.txt".
# FILES=N sends N data files per job (all before the control file), e.g.
# FILES=9000 bash bench/lpdbench.sh build 1 1 1024 against FILES=10 for the cost per data
# file of a job with many.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
shift || true
volen="$build/volen"
bench="$build/bench/lpdbench"
[ -x "$volen" ] || { echo "lpdbench.sh: no server at $volen" >&2; exit 2; }
[ -x "$bench" ] || { echo "lpdbench.sh: no load generator at $bench" >&2; exit 2; }
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(1 100 1024 8 50 1024 1 2 100000000)
[ $((${#runs[@]} % 3)) -eq 0 ] || { echo "lpdbench.sh: runs come in CLIENTS JOBS SIZE triples" >&2; exit 2; }

work="$(mktemp -d)"
server=""
cleanup() {
    if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
        kill -TERM "$server"
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 12000))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((20000 + RANDOM % 12000)); done
root="$work/volen"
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
INI
[ -z "${VISIBLE:-}" ] || printf '\n[WindowPos]\nVisible=%s\n' "$VISIBLE" >> "$root/volen.ini"
printf '[Protocols]\nProto1=lpd:%s\n' "$port" > "$root/protocol.ini"
printf '[windows]\nspooler=yes\n\n[devices]\nBench PDF=PDF,%s\n' "$root/output" > "$root/win.ini"
# Suspended: jobs are stored and listed but not printed.
printf '[Settings]\nEnabled=1\nRunning=0\nType=0\nSeqno=1\nDevice=Bench PDF,PDF,%s\n' \
    "$root/output" > "$root/queues/text/queue.ini"

VOLEN_WINDIR="$root" QT_QPA_PLATFORM=offscreen CUPS_SERVER="$work/no-cups.sock" \
    ${VOLEN_WRAPPER:-} "$volen" > "$work/volen.out" 2>&1 &
server=$!
for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

# The server's processor time so far in seconds: user, then system.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f %.2f", $14 / hz, $15 / hz }' "/proc/$server/stat"; }

for ((i = 0; i < ${#runs[@]}; i += 3)); do
    before="$(cpu)"
    "$bench" --files "${FILES:-1}" "127.0.0.1:$port:text" "${runs[i]}" "${runs[i + 1]}" "${runs[i + 2]}"
    after="$(cpu)"
    awk -v a="$before" -v b="$after" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "  server processor time: user %.2f s, system %.2f s\n", y[1] - x[1], y[2] - x[2]
    }'
done
