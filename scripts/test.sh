#!/usr/bin/env bash
# Builds Volen and runs every test three ways: in order; each program once with its tests
# shuffled (every test must pass in any order); and under a locale whose decimal separator
# is a comma (de_DE.UTF-8, which scripts/install-deps.sh generates).
# VOLEN_TEST_SEED=N repeats a shuffled run.
# Among the tests is the run on a real X server (Xvfb with openbox), which leaves a
# screenshot of every dialog in build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build

failed=()
run() {
    local what="$1"
    shift
    echo "== $what"
    ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@" || failed+=("$what")
}

run "all tests"

seed="${VOLEN_TEST_SEED:-$(((RANDOM * 32768 + RANDOM) % 99999 + 1))}"
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="$seed" run "all tests shuffled, seed $seed"

LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE= run "all tests under de_DE.UTF-8"

echo "Screenshots of the dialogs on the real display: build/screenshots/"
if [ ${#failed[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}"
    [ -n "${VOLEN_TEST_SEED:-}" ] || echo "(repeat the shuffled run with VOLEN_TEST_SEED=$seed)"
    exit 1
fi
