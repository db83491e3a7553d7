#!/usr/bin/env bash
# BMP to PNG as whole processes: pngconv beside a plain libpng program
# (bmp_to_libpng) on the encoder benchmark's three pictures, best of RUNS
# runs each, taking turns. Prints the wall time and the page faults of each
# (the minor faults of the process, as getrusage counts them): a picture of
# 1920x1080 in 24 bits is about 1,520 pages, so a whole copy of it that
# comes back shows as that many more faults.
#
#   bench/encode_vs_libpng.sh [RUNS]      (needs the native build: build/native)
#   PNGCONV=/other/build/tools/pngconv/pngconv bench/encode_vs_libpng.sh
set -euo pipefail
runs=${1:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PIXGRAB_NATIVE_BUILD_DIR:-$root/build/native}
pngconv=${PNGCONV:-$build/tools/pngconv/pngconv}  # PNGCONV: that of another build, side by side
plain=$build/bench/bmp_to_libpng
pictures=$build/bench/libpng_to_bmp
for f in "$pngconv" "$plain" "$pictures"; do [[ -x $f ]] || { echo "missing $f (build the native preset)" >&2; exit 2; }; done
work=$(mktemp -d /tmp/pg_encode.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$pictures" --pictures "$work"
for name in flat_desktop photo_desktop photo; do "$pictures" "$work/$name.png" "$work/$name.bmp"; done

# One run of a command: its wall time in ns and its minor page faults.
run() {
    python3 -c '
import os, sys, time
start = time.monotonic_ns()
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
elapsed = time.monotonic_ns() - start
if status != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print(elapsed, usage.ru_minflt)' "$@"
}
printf '%-14s %10s %8s %10s %8s %7s\n' picture pngconv faults libpng faults ratio
for name in flat_desktop photo_desktop photo; do
    in=$work/$name.bmp
    pc=999999999999 lp=999999999999 pcf=0 lpf=0
    for _ in $(seq "$runs"); do
        read -r t f < <(run "$pngconv" "$in" "$work/$name.pngconv.png"); ((t < pc)) && pc=$t && pcf=$f
        read -r t f < <(run "$plain" "$in" "$work/$name.libpng.png"); ((t < lp)) && lp=$t && lpf=$f
    done
    # Both must hold the same pixels.
    "$pictures" "$work/$name.pngconv.png" "$work/$name.check.bmp"
    cmp -s "$work/$name.check.bmp" "$in" || { echo "$name: pngconv's PNG does not hold the BMP's pixels" >&2; exit 1; }
    awk -v n="$name" -v a="$pc" -v b="$lp" -v af="$pcf" -v bf="$lpf" \
        'BEGIN { printf "%-14s %7.1f ms %8d %7.1f ms %8d %7.2f\n", n, a / 1e6, af, b / 1e6, bf, a / b }'
done
