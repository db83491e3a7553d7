#!/usr/bin/env bash
# Builds the libFuzzer targets of the PNG reader and of the MCP server's line
# handler with clang (AddressSanitizer, UndefinedBehaviorSanitizer, leak
# detection) in a build directory of their own and runs them for a bounded
# time, one after the other:
#   png_load_fuzzer          small images and inputs (for throughput), seeded
#                            with the test PNGs;
#   png_load_fuzzer_hostile  any header and inputs of many small chunks, seeded
#                            with hostile streams made here; a unit slower than
#                            10 s or larger than 2 GiB is a finding, and so is
#                            an image that keeps more pixel memory than its
#                            input can inflate to (1032 bytes per byte).
#   mcp_line_fuzzer          any bytes as lines of "pixgrab -mcp" on the fake
#                            desktop, seeded with protocol lines made here: at
#                            most one well-formed JSON line out for each line
#                            in; a unit slower than 10 s or larger than 1 GiB
#                            is a finding.
# Time: the plain PNG target half of the total, the hostile one and the line
# handler a quarter each.
#   PIXGRAB_FUZZ_SECONDS  total run time, shared by the three (default 60)
#   PIXGRAB_FUZZ_BUILD    build directory (default build/fuzz)
#   PIXGRAB_FUZZ_SEED     random seed (default 1, so a CI run is repeatable)
# Exit code 0 when the runs found nothing; a finding is kept under
# <build>/artifacts/ (or artifacts-hostile/) and makes the script fail.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PIXGRAB_FUZZ_BUILD:-$repo/build/fuzz}"
seconds="${PIXGRAB_FUZZ_SECONDS:-60}"
seed="${PIXGRAB_FUZZ_SEED:-1}"
hostile_seconds=$((seconds / 4))
mcp_seconds=$((seconds / 4))
small_seconds=$((seconds - hostile_seconds - mcp_seconds))

# The configuration (clang, the fuzzer and sanitizer flags) is the preset's.
cd "$repo"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target png_load_fuzzer png_load_fuzzer_hostile mcp_line_fuzzer

# The working corpora grow in the build directory; the seeds stay untouched.
corpus="$build/corpus"
mkdir -p "$corpus" "$build/artifacts"
seeds=("$repo/tests/data/pngsuite")

ASAN_OPTIONS="quarantine_size_mb=64:${ASAN_OPTIONS:-}" "$build/fuzz/png_load_fuzzer" "$corpus" "${seeds[@]}" \
  -dict="$repo/fuzz/png.dict" -seed="$seed" \
  -max_total_time="$small_seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1

# Hostile seeds: headers of huge or empty sizes, a huge picture whose image
# data ends before its first row or fails there, pictures very tall, very wide
# or interlaced with a row of data (far less than their size needs), and
# streams of thousands of small chunks, each a valid stream (right CRCs) so
# that mutations start there.
hostile_corpus="$build/corpus-hostile"
hostile_seeds="$build/seeds-hostile"
mkdir -p "$hostile_corpus" "$hostile_seeds" "$build/artifacts-hostile"
python3 - "$hostile_seeds" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def chunk(kind, body=b""):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
def png(*chunks):
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)
def as_is(data):
    # The fuzzer repairs an input unless its length is a multiple of 3; bytes
    # after the end chunk are not read.
    return data + bytes(-len(data) % 3)
def ihdr(w, h, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))
seeds = {
    "grey-32768x65535": png(ihdr(32768, 65535, 8, 0), chunk(b"IDAT"), chunk(b"IEND")),
    "rgba16-one-long-row": png(ihdr(268435455, 1, 16, 6), chunk(b"IDAT", zlib.compress(b"\0")), chunk(b"IEND")),
    "width0-rows": png(ihdr(0, 0x7FFFFFFF, 8, 0), chunk(b"IDAT"), chunk(b"IEND")),
    "many-chunks": png(ihdr(1, 1, 8, 0), *([chunk(b"tIME")] * 2000), chunk(b"IDAT", zlib.compress(b"\0\7")),
                       *([chunk(b"IDAT")] * 2000), chunk(b"IEND")),
    "many-gamma": png(ihdr(1, 1, 8, 2), *([chunk(b"gAMA", struct.pack(">I", 45455))] * 3000),
                      chunk(b"IDAT", zlib.compress(b"\0\1\2\3")), chunk(b"IEND")),
    "many-text-chunks": png(ihdr(1, 1, 8, 0), *([chunk(b"tEXt", b"a\0b")] * 16000),
                            chunk(b"IDAT", zlib.compress(b"\0\7")), chunk(b"IEND")),
    "many-unknown-chunks": png(ihdr(1, 1, 8, 0), *([chunk(b"abCD", b"x")] * 20000),
                               chunk(b"IDAT", zlib.compress(b"\0\7")), chunk(b"IEND")),
    "rgb-16384x16384-empty-data": png(ihdr(16384, 16384, 8, 2), chunk(b"IDAT"), chunk(b"IEND")),
    "rgb-16384x16384-filter-5": png(ihdr(16384, 16384, 8, 2), chunk(b"IDAT", zlib.compress(b"\5" + bytes(99))),
                                    chunk(b"IEND")),
    "grey-16384x16384-one-row": png(ihdr(16384, 16384, 8, 0), chunk(b"IDAT", zlib.compress(bytes(16385))),
                                    chunk(b"IEND")),
    "rgb-16384x16384-one-row": as_is(png(ihdr(16384, 16384, 8, 2),
                                         chunk(b"IDAT", zlib.compress(bytes(49153), 9)), chunk(b"IEND"))),
    "rgb-1x268435456-one-row": as_is(png(ihdr(1, 268435456, 8, 2), chunk(b"IDAT", zlib.compress(b"\0\1\2\3", 9)),
                                         chunk(b"IEND"))),
    "grey-268435455x1-some-data": as_is(png(ihdr(268435455, 1, 8, 0),
                                            chunk(b"IDAT", zlib.compress(bytes(65536), 9)), chunk(b"IEND"))),
    "rgb-16384x16384-interlaced-one-row": as_is(png(ihdr(16384, 16384, 8, 2, 1),
                                                    chunk(b"IDAT", zlib.compress(bytes(6145), 9)), chunk(b"IEND"))),
    "grey2-4096x4096-interlaced-cut": as_is(png(ihdr(4096, 4096, 2, 0, 1),
                                                chunk(b"IDAT", zlib.compress(bytes(2 ** 20), 0)[:4096]),
                                                chunk(b"IEND"))),
}
for name, data in seeds.items():
    open(f"{out}/{name}.png", "wb").write(data)
PY

ASAN_OPTIONS="quarantine_size_mb=64:${ASAN_OPTIONS:-}" "$build/fuzz/png_load_fuzzer_hostile" "$hostile_corpus" \
  "$hostile_seeds" "${seeds[@]}" -dict="$repo/fuzz/png.dict" -seed="$seed" \
  -max_total_time="$hostile_seconds" -max_len=262144 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$build/artifacts-hostile/" -print_final_stats=1

# Lines of the protocol as seeds: the requests the tools take, a batch, a
# cancellation, and lines nested just within and past the depth limit.
mcp_corpus="$build/corpus-mcp"
mcp_seeds="$build/seeds-mcp"
mkdir -p "$mcp_corpus" "$mcp_seeds" "$build/artifacts-mcp"
python3 - "$mcp_seeds" <<'PY'
import json, sys
out = sys.argv[1]
def call(i, name, arguments):
    return {"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {"name": name, "arguments": arguments}}
seeds = {
    "ping": [{"jsonrpc": "2.0", "id": 1, "method": "ping"}],
    "list": [{"jsonrpc": "2.0", "id": "a", "method": "tools/list"}, call(2, "list_windows", None)],
    "shot": [call(3, "screenshot", {"window": "w", "max_size": 16, "format": "jpeg"}),
             call(4, "screenshot", {"rect": [0, 0, 9, 9], "settle_ms": 300, "max_bytes": 1024})],
    "batch": [[call(5, "screenshot", {"rect": [1, 1, 4, 4]}), call(6, "screenshot", {}),
               {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 5}}]],
    "progress": [dict(call(7, "list_monitors", {}), params={"name": "list_monitors", "_meta": {"progressToken": 7}})],
}
for name, lines in seeds.items():
    open(f"{out}/{name}.jsonl", "w").write("\n".join(json.dumps(line) for line in lines) + "\n")
open(f"{out}/deep-64.jsonl", "w").write('{"jsonrpc":"2.0","id":8,"method":"ping","params":{"a":' + "[" * 62 + "]" * 62 + "}}\n")
open(f"{out}/deep-65.jsonl", "w").write('{"jsonrpc":"2.0","id":9,"method":"ping","params":{"a":' + "[" * 63 + "]" * 63 + "}}\n")
PY

"$build/fuzz/mcp_line_fuzzer" "$mcp_corpus" "$mcp_seeds" -dict="$repo/fuzz/mcp.dict" -seed="$seed" \
  -max_total_time="$mcp_seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$build/artifacts-mcp/" -print_final_stats=1
