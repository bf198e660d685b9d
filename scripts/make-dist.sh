#!/usr/bin/env bash
# Makes the distribution folder that setup installs from: setup itself, SETUP.INF, and the
# programs, read-me and licence SZDD-compressed by our own szddpack.
# Usage: make-dist.sh OUT_DIR SZDDPACK VOLEN VOLENADM SETUP
# The build runs it as the target "dist" (OUT_DIR is <build>/dist).
set -euo pipefail
if [ $# -ne 5 ]; then
    echo "usage: $0 OUT_DIR SZDDPACK VOLEN VOLENADM SETUP" >&2
    exit 2
fi
src="$(cd "$(dirname "$0")/.." && pwd)"
out=$1 pack=$2 volen=$3 volenadm=$4 setup=$5

# Made beside the old folder and swapped in whole, so no half-made folder is left.
tmp="$out.new"
rm -rf -- "$tmp"
mkdir -p -- "$tmp"
subst=()

# pack NAME INPUT: compresses INPUT into the folder under NAME's compressed name.
pack() {
    local name=$1 input=$2 compressed missing=""
    case "$name" in
    *.*) compressed="${name%?}_" missing="${name: -1}" ;;
    *) compressed="$name._" ;;
    esac
    "$pack" "$input" "$tmp/$compressed" $missing
    subst+=(-e "s|@SIZE_${name//./_}@|$(stat -c %s -- "$input")|")
}

pack volen "$volen"
pack volenadm "$volenadm"
pack readme.txt "$src/README.md"
pack license.txt "$src/dist/license.txt"
install -m 0755 -- "$setup" "$tmp/setup"
sed "${subst[@]}" -- "$src/dist/SETUP.INF.in" > "$tmp/SETUP.INF"
if grep -q '@SIZE_' "$tmp/SETUP.INF"; then
    echo "make-dist.sh: SETUP.INF names a file this script does not pack" >&2
    exit 1
fi

rm -rf -- "$out"
mv -- "$tmp" "$out"
