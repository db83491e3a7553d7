#!/usr/bin/env bash
# PNG to BMP as whole processes: pngconv beside a plain libpng program
# (libpng_to_bmp) on the encoder benchmark's three pictures, best of RUNS
# runs each, taking turns. Both must write the same BMP bytes.
#
#   bench/decode_vs_libpng.sh [RUNS]      (needs the native build: build/native)
set -euo pipefail
runs=${1:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PIXGRAB_NATIVE_BUILD_DIR:-$root/build/native}
pngconv=$build/tools/pngconv/pngconv
plain=$build/bench/libpng_to_bmp
for f in "$pngconv" "$plain"; do [[ -x $f ]] || { echo "missing $f (build the native preset)" >&2; exit 2; }; done
work=$(mktemp -d /tmp/pg_decode.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$plain" --pictures "$work"

now_ns() { date +%s%N; }
run_ns() {  # wall time of one run of a command, in ns
    local t0 t1
    t0=$(now_ns); "$@"; t1=$(now_ns)
    echo $((t1 - t0))
}
printf '%-14s %10s %10s %7s\n' picture pngconv libpng ratio
for name in flat_desktop photo_desktop photo; do
    in=$work/$name.png
    pc=999999999999 lp=999999999999
    for _ in $(seq "$runs"); do
        t=$(run_ns "$pngconv" "$in" "$work/$name.pngconv.bmp"); ((t < pc)) && pc=$t
        t=$(run_ns "$plain" "$in" "$work/$name.libpng.bmp"); ((t < lp)) && lp=$t
    done
    cmp -s "$work/$name.pngconv.bmp" "$work/$name.libpng.bmp" || { echo "$name: the BMP files differ" >&2; exit 1; }
    awk -v n="$name" -v a="$pc" -v b="$lp" 'BEGIN { printf "%-14s %8.1f ms %8.1f ms %7.2f\n", n, a / 1e6, b / 1e6, a / b }'
done
