#!/usr/bin/env bash
# Full-screen capture to PNG at 1920x1080: pixgrab.exe under Wine beside scrot
# on the same Xvfb display, in the same run. Run by hand:
#
#   bench/capture_vs_scrot.sh [RUNS]
#
# Needs the Windows build (PIXGRAB_WINDOWS_BUILD_DIR, default build/windows:
# pixgrab.exe, tests/e2e/helpers/noop.exe and screencopy.exe), wine, Xvfb, scrot and
# ImageMagick. It starts its own Xvfb at 1920x1080x24 on a free display, puts
# a busy picture on the root window (a uniform screen would flatter every
# encoder), uses a Wine prefix of its own and keeps its wineserver alive so
# every run starts warm, and reports
# the median and the best wall time of each tool, the ratio, and the ratio
# after Wine's own start-up cost (noop.exe, a program that does nothing) is
# subtracted. Every capture is also measured above the floor: screencopy.exe
# does what any capture of the screen must (the screen's device context, one
# copy into a DIB section) and nothing else, so a capture's time above it is
# what pixgrab itself adds. Then what each capture of the table below costs
# beside the plain capture to a file (its size, its time and its time above
# the floor): each is timed in pairs with a plain capture of its own, the
# plain one first (-c -tf, the capture, -c -tf, the capture, ...), and its
# times are given as parts of the times of its own plain captures, so that
# a change in the machine's load falls on both sides of each ratio alike;
# with a timing build (PIXGRAB_TIMING_BUILD_DIR, default
# build/windows-timing) it also prints where the time of one capture goes and
# the encode phase of each encoding. Then the targets of the encodings, each
# with its figure and "met" or "MISSED". Last, a screenshot of the whole
# screen through a running server ("pixgrab.exe -mcp", PNG, max_size and
# max_bytes 0) beside whole runs of "-c -tf", taking turns
# (bench/mcp_call_time.py): the server pays the process's and GDI's start-up
# once, not per picture.
set -euo pipefail

runs=${1:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PIXGRAB_WINDOWS_BUILD_DIR:-$root/build/windows}
pixgrab=$build/pixgrab.exe
noop=$build/tests/e2e/helpers/noop.exe
floor=$build/tests/e2e/helpers/screencopy.exe
for f in "$pixgrab" "$noop" "$floor"; do
    [[ -f $f ]] || { echo "missing $f (build the Windows preset first)" >&2; exit 2; }
done
for tool in wine wineserver Xvfb scrot convert display xwininfo python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/pg_bench.XXXXXX)
xvfb_pid=
picture_pid=
cleanup() {
    [[ -n $picture_pid ]] && kill "$picture_pid" 2>/dev/null || true
    [[ -d $work/prefix ]] && WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Our own X server; -displayfd picks a free display number and reports it.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
export DISPLAY=:$(head -n1 "$work/display")
export WINEDEBUG=-all
# A prefix of its own (created here, about 10 s), so that stopping its
# wineserver at the end touches no one else's.
export WINEPREFIX=$work/prefix

# Something worth compressing on the screen: a smooth fractal with text on
# it, in a borderless X window covering the whole screen (there is no window
# manager, so it stays where it is put).
convert -size 1920x1080 plasma:fractal -seed 7 -depth 8 -pointsize 28 -fill white \
    -annotate +40+60 'pixgrab capture benchmark' "$work/background.png"
display -geometry +0+0 -borderwidth 0 "$work/background.png" &
picture_pid=$!
shown=
for _ in $(seq 100); do
    xwininfo -root -children 2>/dev/null | grep -q '1920x1080+0+0' && { shown=1; break; }
    sleep 0.1
done
# A black screen would flatter every encoder; no picture, no figures.
[[ -n $shown ]] || { echo "the background picture did not appear" >&2; exit 2; }
sleep 0.5

mkdir -p "$WINEPREFIX"
wineserver -p60
wineboot -i >/dev/null 2>&1
wine "$noop" >/dev/null 2>&1 || true   # warms the server

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1000000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One timed run of a command, in milliseconds.
time_once() {
    local t0 t1
    t0=$(now_ms)
    "$@" >/dev/null 2>&1 || echo "run failed: $*" >&2
    t1=$(now_ms)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

cd "$work"
# The captures beside the plain one to a file, one row each: a name, how the
# report shows it, pixgrab's arguments after "-c -tf -silent", and the file
# it writes (standard output goes to NAME.out).
captures=(
    "bmp|-ff bmp (no encoder)|-fn bmp_shot -ff bmp|bmp_shot.bmp"
    "small|-small|-fn small_shot -small|small_shot.png"
    "stdout|-fn - (standard output)|-fn -|stdout.out"
    "base64|-base64|-base64|base64.out"
    "maxsize|-maxsize 1280|-fn maxsize_shot -maxsize 1280|maxsize_shot.png"
    "fast|-fast|-fn fast_shot -fast|fast_shot.png"
    "jpg|-ff jpg|-fn jpg_shot -ff jpg|jpg_shot.jpg"
    "webp|-ff webp (lossless)|-fn webp_shot -ff webp|webp_shot.webp"
)
field() { cut -d'|' -f"$2" <<<"$1"; }
# The commands take turns in every round, so that a change in the machine's
# load falls on all of them alike; one warm-up round is not counted. Each
# capture of the table comes right after a plain capture of its own
# (pixgrab, whose times go to NAME.pair), in every round.
commands=(noop floor pixgrab scrot)
captured=()
for row in "${captures[@]}"; do captured+=("$(field "$row" 1)"); done
run_one() {
    case $1 in
        noop) wine "$noop" ;;
        floor) wine "$floor" ;;
        pixgrab) wine "$pixgrab" -c -tf -fn pixgrab_shot -silent ;;
        scrot) scrot -o "$work/scrot_shot.png" ;;
        *)
            local row
            for row in "${captures[@]}"; do
                if [[ $(field "$row" 1) == "$1" ]]; then
                    # shellcheck disable=SC2046 # the arguments are words
                    wine "$pixgrab" -c -tf -silent $(field "$row" 3) >"$work/$1.out"
                    return
                fi
            done
            ;;
    esac
}
for c in "${commands[@]}" "${captured[@]}"; do run_one "$c" >/dev/null 2>&1 || true; : >"$work/$c.times"; done
for c in "${captured[@]}"; do : >"$work/$c.pair"; done
for _ in $(seq "$runs"); do
    for c in "${commands[@]}"; do time_once run_one "$c" >>"$work/$c.times"; done
    for c in "${captured[@]}"; do
        time_once run_one pixgrab >>"$work/$c.pair"
        time_once run_one "$c" >>"$work/$c.times"
    done
done
noop_ms=$(median <"$work/noop.times")
floor_ms=$(median <"$work/floor.times")
pixgrab_ms=$(median <"$work/pixgrab.times")
scrot_ms=$(median <"$work/scrot.times")

best_of() { sort -n | head -n1; }
noop_best=$(best_of <"$work/noop.times")
pixgrab_best=$(best_of <"$work/pixgrab.times")
scrot_best=$(best_of <"$work/scrot.times")

# Where the time goes: the timing build (configure with -DPIXGRAB_TIMING=ON,
# default build/windows-timing) prints its phases; the fastest of 5 runs of
# each encoding. The screen is copied once, before the picture is encoded:
# the copy is a phase of its own, and the encode phase is everything after
# it up to the delivered picture (encoding, writing and closing the file).
timing=${PIXGRAB_TIMING_BUILD_DIR:-$root/build/windows-timing}/pixgrab.exe
encodings=(
    "default|"
    "fast|-fast"
    "jpg|-ff jpg"
    "webp|-ff webp"
)
phases=
declare -A encode_ms=()
if [[ -f $timing ]]; then
    for row in "${encodings[@]}"; do
        name=$(field "$row" 1)
        best=
        for i in 1 2 3 4 5; do
            # shellcheck disable=SC2046 # the arguments are words
            wine "$timing" -c -tf -fn "timing_$name" -silent $(field "$row" 2) 2>"$work/phases.$name.$i" >/dev/null </dev/null || true
            total=$(awk '/^\[phase\]/ { t = $(NF - 1) } END { print t + 0 }' "$work/phases.$name.$i")
            if [[ -z $best ]] || awk -v a="$total" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=$total
                chosen=$work/phases.$name.$i
            fi
        done
        encode_ms[$name]=$(awk '/^\[phase\]/ { if (copied) t += $(NF - 3); if (/screen copied/) copied = 1; if (/picture delivered/) copied = 0 }
            END { printf "%.1f", t }' "$chosen")
        [[ $name == default ]] && phases=$chosen
    done
fi

[[ -f pixgrab_shot.png ]] || { echo "pixgrab wrote no file" >&2; exit 1; }
size_of() { stat -c %s "$1"; }
dims_of() { identify -format '%wx%h' "$1"; }
# Both tools must have seen the same picture.
diff_pixels=$(compare -metric AE pixgrab_shot.png scrot_shot.png null: 2>&1 || true)

awk -v runs="$runs" -v noop="$noop_ms" -v floor="$floor_ms" -v pg="$pixgrab_ms" -v sc="$scrot_ms" \
    -v pgsize="$(size_of pixgrab_shot.png)" -v scsize="$(size_of scrot_shot.png)" \
    -v pgdims="$(dims_of pixgrab_shot.png)" -v scdims="$(dims_of scrot_shot.png)" -v diff="$diff_pixels" 'BEGIN {
    printf "full-screen capture to PNG, 1920x1080x24, median of %d runs (ms)\n", runs
    printf "  wine noop.exe (start-up)   %9.1f\n", noop
    printf "  wine screencopy.exe (floor)%9.1f   (device context, one copy into a DIB section)\n", floor
    printf "  wine pixgrab.exe -c -tf    %9.1f   %s, %d bytes, %.1f above the floor\n", pg, pgdims, pgsize, pg - floor
    printf "  scrot                      %9.1f   %s, %d bytes\n", sc, scdims, scsize
    printf "  pixels differing           %9s\n", diff
    printf "  ratio pixgrab / scrot                    %6.2f\n", pg / sc
    printf "  ratio (pixgrab - noop) / scrot           %6.2f\n", (pg - noop) / sc
}'
awk -v noop="$noop_best" -v pg="$pixgrab_best" -v sc="$scrot_best" 'BEGIN {
    printf "best of %s: noop %.1f, pixgrab %.1f, scrot %.1f ms\n", "the runs", noop, pg, sc
    printf "  ratio (pixgrab - noop) / scrot, best runs %6.2f\n", (pg - noop) / sc
}'
# Each capture of the table beside the plain captures it was paired with:
# both medians, the capture's as a part of its pairs' plain one (time), the
# same above the floor (floor+), and its size as a part of -c -tf's.
echo "captures beside -c -tf, each in turns with a plain -c -tf of its own, median (ms); parts of that -c -tf's"
printf '  %-26s %9s %9s %6s %7s %11s %6s\n' capture median "-c -tf" time floor+ bytes size
for row in "${captures[@]}"; do
    name=$(field "$row" 1)
    file=$(field "$row" 4)
    [[ -s $file ]] || { echo "  $(field "$row" 2): wrote nothing" >&2; continue; }
    awk -v label="$(field "$row" 2)" -v t="$(median <"$work/$name.times")" -v d="$(median <"$work/$name.pair")" \
        -v floor="$floor_ms" -v bytes="$(size_of "$file")" -v pgsize="$(size_of pixgrab_shot.png)" 'BEGIN {
        printf "  %-26s %9.1f %9.1f %6.2f %7.2f %11d %6.2f\n", label, t, d, t / d, (t - floor) / (d - floor), bytes,
            bytes / pgsize
    }'
done
if [[ -n $phases ]]; then
    echo "phases of the timing build (fastest of 5 runs; ms since the previous mark, since main):"
    grep '^\[phase\]' "$phases"
    echo "encode phase (after the copy, up to the delivered picture), fastest of 5 runs (ms; part of the default's):"
    for row in "${encodings[@]}"; do
        name=$(field "$row" 1)
        awk -v label="${name}" -v t="${encode_ms[$name]}" -v d="${encode_ms[default]}" 'BEGIN {
            printf "  %-10s %8.1f %6.2f\n", label, t, t / d }'
    done
fi

# The targets, each with its figure and whether it is met.
check() { # label, value, limit: met when value <= limit
    awk -v label="$1" -v v="$2" -v limit="$3" 'BEGIN {
        printf "  %-58s %7.2f <= %-5s %s\n", label, v, limit, (v <= limit ? "met" : "MISSED") }'
}
# A capture's time (above the floor) as a part of its own plain captures'.
part_of_pairs() {
    awk -v t="$(median <"$work/$1.times")" -v d="$(median <"$work/$1.pair")" -v floor="${2:-0}" \
        'BEGIN { print (t - floor) / (d - floor) }'
}
size_ratio() { awk -v a="$(size_of "$1")" -v b="$(size_of pixgrab_shot.png)" 'BEGIN { print a / b }'; }
if [[ -s fast_shot.png && -s jpg_shot.jpg && -s webp_shot.webp ]]; then
    echo "targets (busy screen; parts of the default PNG capture's):"
    check "-fast: time above the floor" "$(part_of_pairs fast "$floor_ms")" 0.5
    if [[ -n ${encode_ms[fast]:-} ]]; then
        check "-fast: encode phase" "$(awk -v a="${encode_ms[fast]}" -v b="${encode_ms[default]}" 'BEGIN { print a / b }')" 0.4
    fi
    check "-fast: file size" "$(size_ratio fast_shot.png)" 1.3
    check "-ff jpg: file size" "$(size_ratio jpg_shot.jpg)" 0.25
    check "-ff jpg: whole capture, part of -fast's" \
        "$(awk -v a="$(part_of_pairs jpg)" -v b="$(part_of_pairs fast)" 'BEGIN { print a / b }')" 1.0
    check "-ff webp: file size" "$(size_ratio webp_shot.webp)" 0.75
    if [[ -n ${encode_ms[webp]:-} ]]; then
        check "-ff webp: encode phase" "$(awk -v a="${encode_ms[webp]}" -v b="${encode_ms[default]}" 'BEGIN { print a / b }')" 2.0
    fi
fi

# The server: a call's median beside the median of whole runs of -c -tf
# measured in the same turns; the target is at most 0.8 of it.
read -r process_ms call_ms call_w call_h call_bytes < <(python3 "$root/bench/mcp_call_time.py" "$pixgrab" "$runs" "$work")
call_diff=$(compare -metric AE mcp_shot.png process_shot.png null: 2>&1 || true)
awk -v runs="$runs" -v p="$process_ms" -v c="$call_ms" -v w="$call_w" -v h="$call_h" -v bytes="$call_bytes" \
    -v diff="$call_diff" 'BEGIN {
    printf "screenshot through a running server (pixgrab -mcp), PNG, no limits, median of %d runs taking turns (ms)\n", runs
    printf "  wine pixgrab.exe -c -tf    %9.1f   (whole process)\n", p
    printf "  screenshot call            %9.1f   %dx%d, %d bytes, pixels differing from -c -tf: %s\n", c, w, h, bytes, diff
    printf "  ratio call / process                   %6.2f   (target at most 0.80)\n", c / p
}'
