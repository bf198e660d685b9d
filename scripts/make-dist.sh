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

# The manual's pages, installed into the folder "manual" beside the programs, where their
# Help finds them. Their entries follow the files SETUP.INF.in lists.
mkdir -p -- "$tmp/manual"
n=$(grep -c '^File[0-9]*=' -- "$src/dist/SETUP.INF.in")
manual_files="" manual_sections=""
for page in "$src"/doc/manual/*.html; do
    name="manual/$(basename -- "$page")"
    pack "$name" "$page"
    n=$((n + 1))
    manual_files+="File$n=$name"$'\n'
    manual_sections+=$'\n'"[$name]"$'\n'"Size=$(stat -c %s -- "$page")"$'\n'
    manual_sections+="Compress=${name%?}_"$'\n'"Comment=the manual"$'\n'"Target=1"$'\n'
done
sed "${subst[@]}" -- "$src/dist/SETUP.INF.in" | while IFS= read -r line; do
    if [ "$line" = "@MANUAL_FILES@" ]; then
        printf '%s' "$manual_files"
    else
        printf '%s\n' "$line"
    fi
done > "$tmp/SETUP.INF"
printf '%s' "$manual_sections" >> "$tmp/SETUP.INF"
if grep -q '@SIZE_' "$tmp/SETUP.INF"; then
    echo "make-dist.sh: SETUP.INF names a file this script does not pack" >&2
    exit 1
fi

rm -rf -- "$out"
mv -- "$tmp" "$out"
