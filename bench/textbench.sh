#!/usr/bin/env bash
# textbench: formats a 100,000-line text file through a Volen text queue into a file
# printer and prints the same file with enscript + ps2pdf and with CUPS's texttopdf.
#
# Usage: [FACE=name] bash bench/textbench.sh [VOLEN] [LINES]
# VOLEN is the server program (default build/volen); LINES the size of the text file
# (default 100000); FACE a face for the queue's text font (default: the device's own),
# such as "Courier New", which fontconfig may resolve to a Type 1 or CFF face; KEEP a path
# to keep Volen's PDF at. The server runs headless on a private configuration in a temporary
# directory, takes the file over LPD on a free loopback port, and is stopped with SIGTERM.
# Prints pages, wall time and pages per second of each, and Volen's ratios to the others.
set -euo pipefail
cd "$(dirname "$0")/.."
volen="$(realpath "${1:-build/volen}")"
lines="${2:-100000}"
[ -x "$volen" ] || { echo "textbench: no server at $volen (run scripts/build.sh)" >&2; exit 2; }

# ---- set-up: the tools compared against ----
need=()
command -v enscript >/dev/null || need+=(enscript)
command -v ps2pdf >/dev/null || need+=(ghostscript)
[ -x /usr/lib/cups/filter/texttopdf ] || need+=(cups-filters)
[ -x /usr/lib/cups/backend/lpd ] || need+=(cups)
command -v pdfinfo >/dev/null || need+=(poppler-utils)
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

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

now() { date +%s.%N; }
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }
report() { # name pages seconds
    awk -v n="$1" -v p="$2" -v s="$3" \
        'BEGIN { printf "%-18s %6d pages %9.2f s %9.1f pages/s\n", n, p, s, p / s }'
}

# ---- the text file ----
awk -v n="$lines" 'BEGIN {
    for (i = 1; i <= n; i++)
        printf "%06d  The quick brown fox jumps over the lazy dog; 0123456789 (%d)\n", i, i % 97
}' > "$work/input.txt"
echo "input: $lines lines, $(stat -c %s "$work/input.txt") bytes"

# ---- Volen: a text queue printing to a file printer ----
# A loopback port nothing answers on, below the range outgoing connections take theirs from.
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
printf '[Protocols]\nProto1=lpd:%s\n' "$port" > "$root/protocol.ini"
printf '[windows]\nspooler=yes\n\n[devices]\nBench PDF=PDF,%s\n' "$root/output" > "$root/win.ini"
printf '[Settings]\nEnabled=1\nRunning=1\nType=0\nSeqno=1\nDevice=Bench PDF,PDF,%s\n' \
    "$root/output" > "$root/queues/text/queue.ini"
if [ -n "${FACE:-}" ]; then
    printf '[Font]\nHeight=-13\nWeight=400\nPitchAndFamily=0\nFaceName=%s\n' "$FACE" \
        >> "$root/queues/text/queue.ini"
fi

# Clients from unprivileged ports are let in ([Security] Port above). A file printer
# needs no CUPS scheduler: keep off the machine's own.
VOLEN_WINDIR="$root" QT_QPA_PLATFORM=offscreen CUPS_SERVER="$work/no-cups.sock" \
    "$volen" > "$work/volen.out" 2>&1 &
server=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

start="$(now)"
DEVICE_URI="lpd://127.0.0.1:$port/text?reserve=none" /usr/lib/cups/backend/lpd \
    1 bench textbench 1 '' "$work/input.txt" > /dev/null 2> "$work/lpd.err" ||
    { echo "textbench: the LPD client failed" >&2; tail -5 "$work/lpd.err" >&2; exit 1; }
pdf=""
while [ -z "$pdf" ]; do
    kill -0 "$server" 2>/dev/null || { echo "textbench: the server ended" >&2; cat "$work/volen.out" >&2; exit 1; }
    pdf="$(find "$root/output" -name '*.pdf' -print -quit)"
    [ -n "$pdf" ] || sleep 0.05
done
volen_s="$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')"
volen_p="$(pages "$pdf")"
volen_b="$(stat -c %s "$pdf")"
[ -z "${KEEP:-}" ] || cp "$pdf" "$KEEP"

# ---- enscript + ps2pdf ----
start="$(now)"
enscript -q -B -p "$work/enscript.ps" "$work/input.txt"
ps2pdf "$work/enscript.ps" "$work/enscript.pdf"
enscript_s="$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')"
enscript_p="$(pages "$work/enscript.pdf")"

# ---- CUPS texttopdf ----
start="$(now)"
/usr/lib/cups/filter/texttopdf 1 bench textbench 1 '' "$work/input.txt" \
    > "$work/texttopdf.pdf" 2> "$work/texttopdf.err"
texttopdf_s="$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')"
texttopdf_p="$(pages "$work/texttopdf.pdf")"

echo
report "volen (LPD->PDF)" "$volen_p" "$volen_s"
echo "                   $volen_b bytes of PDF${FACE:+ in $FACE}"
report "enscript+ps2pdf" "$enscript_p" "$enscript_s"
report "texttopdf" "$texttopdf_p" "$texttopdf_s"
awk -v v="$volen_s" -v vp="$volen_p" -v e="$enscript_s" -v ep="$enscript_p" \
    -v t="$texttopdf_s" -v tp="$texttopdf_p" 'BEGIN {
    printf "\nwall time, volen / enscript+ps2pdf: %.2f   volen / texttopdf: %.2f\n", v / e, v / t
    printf "pages/s, volen / enscript+ps2pdf:   %.2f   volen / texttopdf: %.2f\n",
        (vp / v) / (ep / e), (vp / v) / (tp / t)
}'
