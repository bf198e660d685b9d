#!/usr/bin/env bash
# Builds Volen and starts the server on the demo configuration in demo/.
# Its settings, queues and logs are made afresh under demo/run/; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
root="$PWD/demo/run"
mkdir -p "$root"
if [ ! -f "$root/volen.ini" ]; then
    for f in demo/*.ini; do
        sed "s|@ROOT@|$root|g" "$f" > "$root/$(basename "$f")"
    done
fi
export VOLEN_WINDIR="$root"
exec ./build/volen
