#!/usr/bin/env bash
# Builds Volen and starts the server on the demo configuration in demo/.
# Its settings, queues and logs are made under demo/run/ on the first run and kept
# after that; delete demo/run/ to start afresh. Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
root="$PWD/demo/run"
if [ ! -f "$root/volen.ini" ]; then
    (cd demo && find . -name '*.ini' -print) | while read -r f; do
        mkdir -p "$root/$(dirname "$f")"
        sed "s|@ROOT@|$root|g" "demo/$f" > "$root/$f"
    done
fi
# The text queue prints to the file printer "Demo PDF", whose port is this directory.
mkdir -p "$root/output"
export VOLEN_WINDIR="$root"
echo "Volen runs on $root (log files in $root/queues/logfiles, PDFs in $root/output)"
exec ./build/volen
