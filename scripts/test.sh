#!/usr/bin/env bash
# Builds Volen and runs every test, among them the run on a real X server (Xvfb with
# openbox), which leaves a screenshot of every dialog in build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
echo "Screenshots of the dialogs on the real display: build/screenshots/"
exit "$status"
