#!/usr/bin/env bash
# Builds the libFuzzer target of the PNG reader with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, leak detection) in a build directory of its own
# and runs it for a bounded time over a seed corpus of the test PNGs.
#   PIXGRAB_FUZZ_SECONDS  run time (default 60)
#   PIXGRAB_FUZZ_BUILD    build directory (default build/fuzz)
#   PIXGRAB_FUZZ_SEED     random seed (default 1, so a CI run is repeatable)
# Exit code 0 when the run found nothing; a finding is kept under
# <build>/artifacts/ and makes the script fail.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXGRAB_FUZZ_BUILD:-$repo/build/fuzz}"
seconds="${PIXGRAB_FUZZ_SECONDS:-60}"
seed="${PIXGRAB_FUZZ_SEED:-1}"

# The configuration (clang, the fuzzer and sanitizer flags) is the preset's.
cd "$repo"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target png_load_fuzzer

# The working corpus grows in the build directory; the seeds stay untouched.
corpus="$build/corpus"
mkdir -p "$corpus" "$build/artifacts"
seeds=("$repo/tests/data/pngsuite")

ASAN_OPTIONS="quarantine_size_mb=64:${ASAN_OPTIONS:-}" "$build/fuzz/png_load_fuzzer" "$corpus" "${seeds[@]}" \
  -dict="$repo/fuzz/png.dict" -seed="$seed" \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
