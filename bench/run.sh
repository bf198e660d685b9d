#!/usr/bin/env bash
# run.sh: Volen side by side with other LPD servers and text formatters, measured in one
# run on this machine, over loopback only, with the same load generator (bench/lpdbench).
#
# Usage: bash bench/run.sh [BUILD]
#   BUILD holds volen and bench/lpdbench (default: build). VOLEN=path measures another
#   server program (an older build, say) against the same peers.
#   REPS (3) repetitions of every figure; the table shows their median.
#   JOBS (400) 1 KB jobs per intake figure, shared out among the clients.
#   BACKLOG (10000) jobs to fill the queue with before the backlog figures; the fill runs
#   for at most FILL_SECONDS (180), and the backlog reached is printed. A Volen queue
#   numbers its jobs up to 9999: Volen's backlog waits in two suspended queues, half of
#   it in a second one ("fill") and the rest in the measured one.
#   BIG (1000000000) bytes of the large LPD data file and of the raw-port stream.
#   LINES (100000) text lines for the PDF figure, printed in the device's own font and in
#   "Courier New" (what fontconfig makes of it: a Type 1 face on Debian).
#   ONLY (all) a blank-separated choice of: intake backlog big raw text. The backlog
#   part also times the queue status window alone (BUILD/bench/qstatusbench): its cost
#   per received job with an empty list and with BACKLOG job lines, painted and hidden.
#   VISIBLE is handed to Volen as [WindowPos] Visible (none: no window). By default
#   Volen opens its queue status window, as it does for a first run.
#
# Set-up, done here and not by scripts/install-deps.sh: the Debian packages the peers
# need (cups, cups-client, cups-filters, systemd, p910nd, enscript, ghostscript,
# poppler-utils) are installed when missing; LPRng's lpd, whose package conflicts with
# cups, is fetched with apt-get download and unpacked into BUILD/bench-peers. Every server
# runs in a private directory under one temporary directory, on free loopback ports, and
# stores into a queue that does not print:
#   volen     headless, its text queue suspended (Running=0); the raw port feeds it too
#   cups-lpd  under systemd-socket-activate, one process per connection, in front of a
#             private cupsd whose shared queue is disabled (cupsdisable)
#   lprng     lpd with printing_disabled, in its own mount namespace: its configuration
#             path is fixed at /etc/lprng, so a private one is laid over /etc there
#   p910nd    the raw port, writing into a file (in its own mount namespace for its lock)
#   copy      lpdbench --sink: one connection copied into a file with 1 MB reads and
#             writes, no server logic at all; the yardstick for the large transfers
#   copy+sync the same copy, closing only once the file is durable (fdatasync): what a
#             server whose acknowledgement means stored has to do at least
#   texttopdf (cups-filters) and enscript + ps2pdf for the text figure
# Every intake and large-transfer figure starts its server afresh on an empty queue. The
# large files are removed afterwards; the job files of the intake and backlog figures are
# put aside until the run ends, since removing thousands of files slows the creates that
# follow on some file systems (ext4 without a journal). Job numbers have six digits and never repeat within a
# run, so no server holds a job back for a number it still has.
#
# Figures: jobs/s and the server's processor time per job (its processes' user + system
# time, children included: cupsd and cups-lpd, lpd and its helpers), seconds for the
# large transfers and the text, resident memory of the server at start and after the
# backlog. Ratios are Volen's figure against the one the goal names.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
volen="$(realpath "${VOLEN:-$build/volen}")"
bench="$build/bench/lpdbench"
reps="${REPS:-3}"
jobs="${JOBS:-400}"
backlog="${BACKLOG:-10000}"
fill_seconds="${FILL_SECONDS:-180}"
big="${BIG:-1000000000}"
lines="${LINES:-100000}"
only="${ONLY:-intake backlog big raw text}"
[ -x "$volen" ] || { echo "run.sh: no server at $volen" >&2; exit 2; }
[ -x "$bench" ] || { echo "run.sh: no load generator at $bench" >&2; exit 2; }
wants() { [[ " $only " == *" $1 "* ]]; }
say() { printf '%s\n' "$*" >&2; }

# ---- set-up: the peers ----
need=()
[ -x /usr/sbin/cupsd ] && [ -x /usr/lib/cups/daemon/cups-lpd ] || need+=(cups)
command -v lpadmin > /dev/null && command -v cupsdisable > /dev/null || need+=(cups-client)
[ -x /usr/lib/cups/filter/texttopdf ] || need+=(cups-filters)
command -v systemd-socket-activate > /dev/null || need+=(systemd)
command -v p910nd > /dev/null || [ -x /usr/sbin/p910nd ] || need+=(p910nd)
command -v enscript > /dev/null || need+=(enscript)
command -v ps2pdf > /dev/null || need+=(ghostscript)
command -v pdfinfo > /dev/null || need+=(poppler-utils)
command -v unshare > /dev/null || need+=(util-linux)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#need[@]} -gt 0 ]; then
    say "run.sh: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" > /dev/null
fi
peers="$build/bench-peers"
lprng="$peers/lprng/usr/sbin/lpd"
if [ ! -x "$lprng" ]; then
    mkdir -p "$peers"
    (cd "$peers" && rm -f lprng_*.deb && apt-get download lprng > /dev/null 2>&1) ||
        { echo "run.sh: apt-get download lprng failed" >&2; exit 1; }
    dpkg-deb -x "$peers"/lprng_*.deb "$peers/lprng"
fi
p910nd="$(command -v p910nd || echo /usr/sbin/p910nd)"

work="$(mktemp -d /tmp/volen-bench-XXXXXX)"
chmod 0755 "$work" # cupsd and lpd drop to other users and must reach their directories
groups=()          # process groups of the servers started, each led by what we started
cgroot=""          # the control groups made for them, when the system lets us
cleanup() {
    for g in "${groups[@]}"; do
        kill -TERM -- "-$g" 2> /dev/null || true
    done
    for g in "${groups[@]}"; do
        for _ in $(seq 50); do
            kill -0 -- "-$g" 2> /dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$g" 2> /dev/null || true
    done
    rm -rf "$work"
    if [ -n "$cgroot" ]; then
        rmdir "$cgroot"/* "$cgroot" 2> /dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port nothing listens on, below the range outgoing connections take theirs from.
free_port() {
    local port
    port=$((20000 + RANDOM % 12000))
    while (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; do port=$((20000 + RANDOM % 12000)); done
    echo "$port"
}
wait_port() {
    for _ in $(seq 300); do
        (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null && return 0
        sleep 0.05
    done
    say "run.sh: nothing answers on port $1: $(tail -5 "$last_out" 2> /dev/null)"
    return 1
}
# Processor time is taken from a control group of the server's own when one can be made
# (cgroup v1 cpuacct or v2): that counts every process the server starts, also those
# whose parent left them. Else from /proc: the live members of its process group and
# the children they reaped.

for c in /sys/fs/cgroup/cpuacct /sys/fs/cgroup/unified /sys/fs/cgroup; do
    if [ -w "$c" ] && mkdir "$c/volen-bench-$$" 2> /dev/null; then
        cgroot="$c/volen-bench-$$"
        break
    fi
done
cgroups_made=0
declare -A cgroup_of # process group -> its control group directory
# Starts "$@" in the background under lpdbench --reap, which leads a new process group
# and reaps whatever the server starts; sets started.
start_group() {
    local out="$1" cg=""
    shift
    last_out="$out"
    if [ -n "$cgroot" ]; then
        cgroups_made=$((cgroups_made + 1))
        cg="$cgroot/$cgroups_made"
        mkdir "$cg"
    fi
    setsid sh -c '[ -z "$0" ] || echo $$ > "$0/cgroup.procs"; exec "$@"' "$cg" \
        "$bench" --reap "$@" > "$out" 2>&1 < /dev/null &
    started=$!
    groups+=("$started")
    cgroup_of[$started]="$cg"
}
stop_group() {
    local g="$1" kept=()
    kill -TERM -- "-$g" 2> /dev/null || true
    for _ in $(seq 100); do
        kill -0 -- "-$g" 2> /dev/null || break
        sleep 0.05
    done
    kill -KILL -- "-$g" 2> /dev/null || true
    wait "$g" 2> /dev/null || true
    for x in "${groups[@]}"; do [ "$x" = "$g" ] || kept+=("$x"); done
    groups=("${kept[@]}")
}

# Processor seconds of the server's process groups so far.
cpu_of() {
    local g t=0 cg
    if [ -n "$cgroot" ]; then
        for g in "$@"; do
            cg="${cgroup_of[$g]}"
            if [ -r "$cg/cpuacct.usage" ]; then
                t="$(awk -v t="$t" '{ print t + $1 / 1e9 }' "$cg/cpuacct.usage")"
            else
                t="$(awk -v t="$t" '$1 == "usage_usec" { print t + $2 / 1e6 }' "$cg/cpu.stat")"
            fi
        done
        echo "$t"
        return
    fi
    cat /proc/[0-9]*/stat 2> /dev/null | awk -v hz="$(getconf CLK_TCK)" -v groups=" $* " '
        { sub(/^.*\) /, ""); if (index(groups, " " $3 " ")) t += $12 + $13 + $14 + $15 }
        END { printf "%.3f\n", t / hz }'
}
rss_of() { # kB, every live member of the groups
    local total=0 p g
    for p in /proc/[0-9]*; do
        g="$(awk '{ sub(/^.*\) /, ""); print $3 }' "$p/stat" 2> /dev/null)" || continue
        [[ " $* " == *" $g "* ]] || continue
        total=$((total + $(awk '/^VmRSS:/ { print $2 }' "$p/status" 2> /dev/null || echo 0)))
    done
    echo "$total"
}

# ---- the servers: start_NAME DIR sets port (LPD or raw), cpu_pids and group ----
start_volen() { # dir running(0|1) [second queue]
    local dir="$1" running="${2:-0}" second="${3:-}"
    port="$(free_port)"
    rawport="$(free_port)"
    mkdir -p "$dir/queues/text" "$dir/output"
    cat > "$dir/volen.ini" << INI
[Settings]
QueueDir=$dir/queues
Ini=$dir/volen.ini

[Queues]
Queue1=text
${second:+Queue2=$second}

[text]
queuedir=$dir/queues/text

[Security]
Port=1
INI
    if [ -n "$second" ]; then
        mkdir -p "$dir/queues/$second"
        printf '\n[%s]\nqueuedir=%s\n' "$second" "$dir/queues/$second" >> "$dir/volen.ini"
        printf '[Settings]\nEnabled=1\nRunning=0\nType=0\nSeqno=1\nDevice=Bench PDF,PDF,%s\n' \
            "$dir/output" > "$dir/queues/$second/queue.ini"
    fi
    [ -z "${VISIBLE:-}" ] || printf '\n[WindowPos]\nVisible=%s\n' "$VISIBLE" >> "$dir/volen.ini"
    printf '[Protocols]\nProto1=lpd:%s\nProto2=telnet:%s\n\n[telnet:%s]\nQueue=text\nQuiet Print=0\n' \
        "$port" "$rawport" "$rawport" > "$dir/protocol.ini"
    printf '[windows]\nspooler=yes\n\n[devices]\nBench PDF=PDF,%s\n' "$dir/output" > "$dir/win.ini"
    printf '[Settings]\nEnabled=1\nRunning=%s\nType=0\nSeqno=1\nDevice=Bench PDF,PDF,%s\n' \
        "$running" "$dir/output" > "$dir/queues/text/queue.ini"
    # The text font of the queue, as Text Setup stores a face picked by name.
    [ -z "${text_face:-}" ] || printf '[Font]\nHeight=-13\nWeight=400\nPitchAndFamily=0\nFaceName=%s\n' \
        "$text_face" >> "$dir/queues/text/queue.ini"
    # A file printer needs no CUPS scheduler: keep off the machine's own.
    start_group "$dir/volen.out" env VOLEN_WINDIR="$dir" QT_QPA_PLATFORM=offscreen \
        CUPS_SERVER="$dir/no-cups.sock" "$volen"
    group=$started
    cpu_pids=("$started")
    wait_port "$port"
    wait_port "$rawport"
}

start_cups() { # dir
    local dir="$1"
    port="$(free_port)"
    mkdir -p "$dir"/{spool/tmp,cache,state,tmp,log,ppd}
    chmod -R 0755 "$dir"
    cat > "$dir/cupsd.conf" << CONF
Listen $dir/cupsd.sock
LogLevel warn
MaxJobs 0
MaxJobsPerPrinter 0
MaxJobsPerUser 0
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
    cat > "$dir/cups-files.conf" << CONF
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
DataDir /usr/share/cups
ServerBin /usr/lib/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
CONF
    start_group "$dir/log/cupsd.out" /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
    local cupsd=$started
    for _ in $(seq 200); do
        CUPS_SERVER="$dir/cupsd.sock" lpstat -r 2> /dev/null | grep -q "is running" && break
        sleep 0.05
    done
    # Shared, or cups-lpd refuses it; disabled: jobs are kept, nothing prints.
    CUPS_SERVER="$dir/cupsd.sock" lpadmin -p bench -E -v file:///dev/null -m raw \
        -o printer-is-shared=true 2>&1 | grep -v deprecated >&2 || true
    CUPS_SERVER="$dir/cupsd.sock" cupsdisable bench
    start_group "$dir/log/activate.out" systemd-socket-activate -l "127.0.0.1:$port" -a --inetd \
        -E CUPS_SERVER="$dir/cupsd.sock" /usr/lib/cups/daemon/cups-lpd
    group="$cupsd $started"
    cpu_pids=("$cupsd" "$started")
    wait_port "$port"
}

start_lprng() { # dir
    local dir="$1"
    port="$(free_port)"
    mkdir -p "$dir/etc" "$dir/spool/bench" "$dir/upper" "$dir/overlay"
    chmod 0777 "$dir" # its lock file, made after it became user daemon
    cat > "$dir/etc/lpd.conf" << CONF
lockfile=$dir/lpd.lock
printcap_path=$dir/etc/printcap
lpd_printcap_path=$dir/etc/printcap
perms_path=$dir/etc/lpd.perms
unix_socket_path=off
CONF
    printf 'bench:sd=%s/spool/bench:lp=/dev/null:sh:mx=0:longnumber\n' "$dir" > "$dir/etc/printcap"
    echo "DEFAULT ACCEPT" > "$dir/etc/lpd.perms"
    printf 'printing_disabled=1\n' > "$dir/spool/bench/control.pr"
    chmod -R a+rwX "$dir/spool"
    start_group "$dir/lpd.out" unshare -m sh -c "mount --make-rprivate / &&
        mount -t overlay overlay -o lowerdir=/etc,upperdir=$dir/upper,workdir=$dir/overlay /etc &&
        mkdir -p /etc/lprng && cp $dir/etc/* /etc/lprng/ &&
        exec $lprng -F -p 127.0.0.1%$port -P off"
    group=$started
    cpu_pids=("$started")
    wait_port "$port"
}

start_p910nd() { # dir; p910nd listens on 9100 + 0, 1 or 2
    local dir="$1" n
    port=""
    for n in 0 1 2; do
        if ! (exec 3<> "/dev/tcp/127.0.0.1/$((9100 + n))") 2> /dev/null; then
            port=$((9100 + n))
            break
        fi
    done
    [ -n "$port" ] || { say "run.sh: ports 9100-9102 are all taken; no p910nd"; return 1; }
    mkdir -p "$dir"
    : > "$dir/printer.out"
    # -d keeps it in the foreground (and logs every read: to /dev/null).
    start_group /dev/null unshare -m sh -c "mount --make-rprivate / &&
        mount -t tmpfs tmpfs /run/lock && mkdir /run/lock/p910nd &&
        exec $p910nd -d -f $dir/printer.out -i 127.0.0.1 $n"
    group=$started
    cpu_pids=("$started")
    wait_port "$port"
}

stop_server() {
    local g
    for g in $group; do stop_group "$g"; done
}

# ---- results ----
declare -A result # "measure/server" -> figures of the repetitions, blank separated
add() { result["$1/$2"]="${result["$1/$2"]:-} $3"; }
median() {
    tr ' ' '\n' <<< "${result["$1"]:-}" | awk 'NF' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
next_job=0 # job numbers of the whole run

# One lpdbench run against a started server; adds jobs/s and CPU ms per job.
lpd_run() { # measure server clients jobs_each [seconds]
    local measure="$1" who="$2" clients="$3" each="$4" limit="${5:-0}"
    local before after out done rate secs
    before="$(cpu_of "${cpu_pids[@]}")"
    out="$("$bench" --digits 6 --first "$next_job" --seconds "$limit" "127.0.0.1:$port:$queue" \
        "$clients" "$each" 1024 2> "$work/lpdbench.err")" || true
    after="$(cpu_of "${cpu_pids[@]}")"
    next_job=$((next_job + clients * each))
    done="$(awk '/ jobs of / { print $1; exit }' <<< "$out")"
    secs="$(awk '/ jobs of / { for (i = 1; i <= NF; ++i) if ($i == "s:") print $(i - 1); exit }' <<< "$out")"
    if [ -z "$done" ] || [ "$done" -eq 0 ]; then
        say "run.sh: $who $measure: no job got through: $(head -3 "$work/lpdbench.err")"
        return 1
    fi
    grep -q "failed" <<< "$out" && say "run.sh: $who $measure: $(grep failed <<< "$out")"
    rate="$(awk -v d="$done" -v s="$secs" 'BEGIN { printf "%.1f", d / s }')"
    add "$measure" "$who" "$rate"
    add "$measure cpu" "$who" "$(awk -v a="$before" -v b="$after" -v d="$done" 'BEGIN { printf "%.2f", (b - a) * 1000 / d }')"
    last_done=$done
}

# A server's job files are put aside, not deleted, until the run ends: on a file system
# without a journal every file create pays for the inodes deleted in the seconds before,
# so deleting one server's thousand files would slow the next server's intake.
discarded=0
put_aside() {
    mkdir -p "$work/discarded"
    discarded=$((discarded + 1))
    mv "$1" "$work/discarded/$discarded"
}

servers=(${SERVERS:-volen cups lprng})
queue_of() { case "$1" in volen) echo text ;; *) echo bench ;; esac; }

# ---- 1 KB jobs on an empty queue ----
if wants intake; then
    for rep in $(seq "$reps"); do
        for clients in 1 8 32; do
            for who in "${servers[@]}"; do
                say "intake: $who, $clients clients, repetition $rep"
                dir="$work/$who-intake"
                "start_$who" "$dir"
                queue="$(queue_of "$who")"
                lpd_run "1 KB, $clients clients" "$who" "$clients" $(((jobs + clients - 1) / clients)) || true
                stop_server
                put_aside "$dir"
            done
        done
    done
fi

# ---- the backlog ----
# One Volen queue numbers its jobs up to 9999: Volen's backlog is spread over a second
# suspended queue ("fill", filled first) and the measured one. The peers fill one queue.
if wants backlog; then
    for who in "${servers[@]}"; do
        dir="$work/$who-backlog"
        if [ "$who" = volen ]; then start_volen "$dir" 0 fill; else "start_$who" "$dir"; fi
        queue="$(queue_of "$who")"
        sleep 1
        [ "$who" = volen ] && add "memory at start" volen "$(rss_of "${cpu_pids[@]}")"
        [ "$who" != volen ] && add "memory at start" "$who" "$(rss_of "${cpu_pids[@]}")"
        for rep in $(seq "$reps"); do
            say "backlog: $who, empty queue, repetition $rep"
            lpd_run "8 clients, empty queue" "$who" 8 25 || true
        done
        say "backlog: $who, filling up to $backlog jobs for at most $fill_seconds s"
        have=$((8 * 25 * reps))
        fill_start=$SECONDS
        if [ "$who" = volen ]; then
            measured=$queue
            queue=fill
            half=$((backlog / 2))
            last_done=0
            lpd_run "fill" "$who" 32 $(((half + 31) / 32)) "$fill_seconds" || true
            have=$((have + ${last_done:-0}))
            queue=$measured
        fi
        left=$((fill_seconds - (SECONDS - fill_start)))
        last_done=0
        if [ "$have" -lt "$backlog" ] && [ "$left" -gt 0 ]; then
            lpd_run "fill" "$who" 32 $(((backlog - have + 31) / 32)) "$left" || true
            have=$((have + ${last_done:-0}))
        fi
        add "backlog reached" "$who" "$have"
        for rep in $(seq "$reps"); do
            say "backlog: $who, $have waiting, repetition $rep"
            lpd_run "8 clients, backlog" "$who" 8 25 || true
            have=$((have + 200))
        done
        add "memory after backlog" "$who" "$(rss_of "${cpu_pids[@]}")"
        stop_server
        put_aside "$dir"
    done
fi

# ---- the queue status window alone ----
# Its cost per received job (the records a job posts, the list, the repaint) with an
# empty window and with BACKLOG job lines listed.
if wants backlog && [ -x "$build/bench/qstatusbench" ]; then
    for rep in $(seq "$reps"); do
        say "queue status window, $backlog lines, repetition $rep"
        for mode in painted hidden; do
            out="$("$build/bench/qstatusbench" "$backlog" 2000 "$mode" 2> /dev/null)" || continue
            add "window $mode, empty" volen "$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "us/job") { print $(i - 1); exit } }' <<< "$out")"
            add "window $mode, backlog" volen "$(awk '{ n = 0; for (i = 1; i <= NF; ++i) if ($i == "us/job" && ++n == 2) print $(i - 1) }' <<< "$out")"
        done
    done
fi

# ---- one large file ----
# Seconds of one transfer; the sink copies into a file of its own, and with "sync" (column
# copy+sync) closes the connection only once the file is on the disk.
sink_run() { # measure [sync]
    local sport out column=copy opts=()
    [ "${2:-}" = sync ] && column=copy+sync opts=(--sync)
    sport="$(free_port)"
    rm -f "$work/sink.out"
    start_group "$work/sink.log" "$bench" --sink "${opts[@]}" "127.0.0.1:$sport" "$work/sink.out"
    local g=$started
    # It takes one connection only: no probe, its own word that it listens.
    for _ in $(seq 250); do grep -q listening "$work/sink.log" 2> /dev/null && break; sleep 0.02; done
    out="$("$bench" --raw "127.0.0.1:$sport" 1 "$big")"
    add "$1" "$column" "$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "s:") print $(i - 1) }' <<< "$out")"
    stop_group "$g"
    rm -f "$work/sink.out"
}
big_run() { # measure who mode(lpd|raw)
    local out
    if [ "$3" = lpd ]; then
        out="$("$bench" --digits 6 --first "$next_job" "127.0.0.1:$port:$queue" 1 1 "$big" 2>&1)" || true
        next_job=$((next_job + 1))
    else
        out="$("$bench" --raw "127.0.0.1:$port" 1 "$big" 2>&1)" || true
    fi
    local secs
    secs="$(awk '/ of / { for (i = 1; i <= NF; ++i) if ($i == "s:") print $(i - 1) }' <<< "$out")"
    if grep -q failed <<< "$out" || [ -z "$secs" ]; then
        say "run.sh: $2 $1 failed: $out"
        return 0
    fi
    add "$1" "$2" "$secs"
}
if wants big; then
    for rep in $(seq "$reps"); do
        say "large file over LPD, repetition $rep"
        sink_run "1 GB over LPD"
        sink_run "1 GB over LPD" sync
        for who in "${servers[@]}"; do
            dir="$work/$who-big"
            "start_$who" "$dir"
            queue="$(queue_of "$who")"
            big_run "1 GB over LPD" "$who" lpd
            stop_server
            rm -rf "$dir"
        done
    done
fi
if wants raw; then
    for rep in $(seq "$reps"); do
        say "large stream to the raw port, repetition $rep"
        sink_run "1 GB raw port"
        dir="$work/volen-raw"
        start_volen "$dir"
        port=$rawport
        big_run "1 GB raw port" volen raw
        stop_server
        rm -rf "$dir"
        dir="$work/p910nd-raw"
        if start_p910nd "$dir"; then
            big_run "1 GB raw port" p910nd raw
            stop_server
        fi
        rm -rf "$dir"
    done
fi

# ---- text to PDF ----
now() { date +%s.%N; }
pages() { pdfinfo "$1" 2> /dev/null | awk '/^Pages:/ { print $2 }'; }
if wants text; then
    awk -v n="$lines" 'BEGIN {
        for (i = 1; i <= n; i++)
            printf "%06d  The quick brown fox jumps over the lazy dog; 0123456789 (%d)\n", i, i % 97
    }' > "$work/input.txt"
    # Volen's text queue prints the file in face (empty: the device's own font); the
    # figures go under measure.
    volen_text() { # face measure
        local face="$1" measure="$2"
        dir="$work/volen-text"
        text_face="$face" start_volen "$dir" 1
        start="$(now)"
        DEVICE_URI="lpd://127.0.0.1:$port/text?reserve=none" /usr/lib/cups/backend/lpd \
            1 bench textbench 1 '' "$work/input.txt" > /dev/null 2> "$work/lpd.err" ||
            say "run.sh: the LPD client failed: $(tail -3 "$work/lpd.err")"
        pdf=""
        deadline=$(($(date +%s) + 600))
        while [ -z "$pdf" ] && [ "$(date +%s)" -lt "$deadline" ]; do
            pdf="$(find "$dir/output" -name 'job*.pdf' -print -quit)"
            [ -n "$pdf" ] || sleep 0.02
        done
        if [ -n "$pdf" ]; then
            add "text to PDF$measure" volen "$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
            add "text pages$measure" volen "$(pages "$pdf")"
            add "text PDF size$measure" volen "$(stat -c %s "$pdf")"
        else
            say "run.sh: Volen printed no PDF${face:+ in $face}"
        fi
        stop_server
        rm -rf "$dir"
    }
    for rep in $(seq "$reps"); do
        say "text to PDF, repetition $rep"
        volen_text "" ""
        # A face chosen by its usual name, which fontconfig may give as a Type 1 face.
        volen_text "Courier New" ", Courier New"

        start="$(now)"
        /usr/lib/cups/filter/texttopdf 1 bench textbench 1 '' "$work/input.txt" \
            > "$work/texttopdf.pdf" 2> "$work/texttopdf.err"
        texttopdf_s="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
        add "text to PDF" texttopdf "$texttopdf_s"
        add "text to PDF, Courier New" texttopdf "$texttopdf_s"
        add "text pages" texttopdf "$(pages "$work/texttopdf.pdf")"
        add "text PDF size" texttopdf "$(stat -c %s "$work/texttopdf.pdf")"

        start="$(now)"
        enscript -q -B -p "$work/enscript.ps" "$work/input.txt"
        ps2pdf "$work/enscript.ps" "$work/enscript.pdf"
        add "text to PDF" enscript "$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
        add "text pages" enscript "$(pages "$work/enscript.pdf")"
        add "text PDF size" enscript "$(stat -c %s "$work/enscript.pdf")"
        rm -f "$work"/*.pdf "$work"/*.ps
    done
fi

# ---- the table ----
# measure|unit|ratio: Volen against whom|goal (bigger is better unless the ratio is a cost)
rows=(
    "1 KB, 1 clients|jobs/s|cups|>= 2"
    "1 KB, 1 clients cpu|ms/job||"
    "1 KB, 8 clients|jobs/s|best|>= 1"
    "1 KB, 8 clients cpu|ms/job||"
    "1 KB, 32 clients|jobs/s|best|>= 1"
    "1 KB, 32 clients cpu|ms/job||"
    "8 clients, empty queue|jobs/s||"
    "8 clients, empty queue cpu|ms/job||"
    "backlog reached|jobs||"
    "8 clients, backlog|jobs/s|empty rate|<= 1.5"
    "8 clients, backlog cpu|ms/job|empty|<= 1.5"
    "window painted, empty|us/job||"
    "window painted, backlog|us/job|window painted|<= 1.5"
    "window hidden, empty|us/job||"
    "window hidden, backlog|us/job|window hidden|<= 1.5"
    "memory at start|kB||"
    "memory after backlog|kB|start|<= 2"
    "1 GB over LPD|s|copy|<= 1.11"
    "1 GB over LPD|s|copy+sync||against the synced copy"
    "1 GB raw port|s|copy|<= 1.11"
    "text to PDF|s|texttopdf|<= 1"
    "text to PDF, Courier New|s|texttopdf|<= 1"
    "text pages|pages||"
    "text pages, Courier New|pages||"
    "text PDF size|bytes||"
    "text PDF size, Courier New|bytes|device font|<= 3"
)
columns=(volen cups lprng p910nd copy copy+sync texttopdf enscript)
echo
echo "Volen: $volen; $reps repetitions, medians; $(nproc) processors, $(date -u '+%F %H:%M') UTC"
if [ "${VISIBLE:-}" = none ]; then
    echo "Volen's queue status window: closed (VISIBLE=none)"
else
    echo "Volen's queue status window: open (VISIBLE=${VISIBLE:-default})"
fi
echo "Load at the end: $(uptime | sed 's/.*load average/load average/')"
printf '%-28s %-7s' "measure" "unit"
for c in "${columns[@]}"; do printf ' %10s' "$c"; done
printf ' %8s  %s\n' "ratio" "goal"
for row in "${rows[@]}"; do
    IFS='|' read -r measure unit against goal label <<< "$row"
    any=""
    for c in "${columns[@]}"; do [ -n "${result["$measure/$c"]:-}" ] && any=1; done
    [ -n "$any" ] || continue
    if [ -n "$label" ]; then
        printf '%-28s %-7s' "  $label" ""
        for c in "${columns[@]}"; do printf ' %10s' ""; done
    else
        printf '%-28s %-7s' "$measure" "$unit"
        for c in "${columns[@]}"; do printf ' %10s' "$(median "$measure/$c")"; done
    fi
    v="$(median "$measure/volen")"
    ref="-"
    case "$against" in
    best) ref="$(for c in cups lprng; do median "$measure/$c"; done | grep -v '^-$' | sort -g | tail -1 || true)" ;;
    empty) ref="$(median "8 clients, empty queue cpu/volen")" ;;
    "empty rate") # time per job: the empty queue's rate over the backlog's
        ref="$(median "8 clients, empty queue/volen")"
        [ "$v" = - ] || [ "$ref" = - ] || { t="$v"; v="$ref"; ref="$t"; } ;;
    start) ref="$(median "memory at start/volen")" ;;
    "device font") ref="$(median "text PDF size/volen")" ;;
    window*) ref="$(median "$against, empty/volen")" ;;
    "") ref="-" ;;
    *) ref="$(median "$measure/$against")" ;;
    esac
    ratio="$(awk -v v="$v" -v r="${ref:--}" 'BEGIN { if (v == "-" || r == "-" || r == 0) print "-"; else printf "%.2f", v / r }')"
    [ -n "$against" ] || ratio=""
    [ -z "$label" ] || goal="no goal"
    printf ' %8s  %s\n' "$ratio" "${goal:+$goal (against $against)}"
done
echo
echo "Every figure's repetitions:"
for key in $(printf '%s\n' "${!result[@]}" | sort | tr ' ' '_'); do
    k="${key//_/ }"
    printf '  %-40s %s\n' "$k" "${result["$k"]}"
done
