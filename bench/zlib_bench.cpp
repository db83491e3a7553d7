// Cost of the deflate and inflate adapters beside plain zlib calls.
//
// 64 MiB of screenshot-like 24-bit rows (flat window areas, text-like
// specks, gradients) go through TZCompressionStream and back through
// TZDecompressionStream, and through deflate/inflate called directly with the
// same level and the same chunking as the image-data encoder and decoder use:
// one filter-type byte and one row per pair of writes, one row plus its
// filter-type byte per read. Compare the medians of the adapter runs with
// those of the plain zlib runs (the repetitions are interleaved). On a
// shared machine the timings swing by a few percent; the adapters' own cost
// shows exactly in instruction counts, e.g. from
//   valgrind --tool=callgrind --toggle-collect='*PlainDeflate*'
//     --toggle-collect='*AdapterDeflate*' --toggle-collect='*PlainInflate*'
//     --toggle-collect='*AdapterInflate*' zlib_bench --benchmark_repetitions=1
// (PlainDeflate runs twice there and PlainInflate four times: once more each
// for the reference data).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PNGZLIB/PNGZLIB.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kRowBytes = kWidth * 3;
constexpr int64_t kTotalBytes = int64_t{64} << 20;
constexpr int32_t kRows = static_cast<int32_t>(kTotalBytes / (kRowBytes + 1));
constexpr size_t kPiece = 65536;

struct Rgb {
    uint8_t r, g, b;
};

// Deterministic screen content: a desktop with a few windows, each with a
// gradient title bar and a client area of text lines on a flat background.
class Screen {
public:
    Screen() : pixels_(static_cast<size_t>(kRows) * kRowBytes) {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int32_t y = 0; y < kRows; ++y) {
            uint8_t* row = &pixels_[static_cast<size_t>(y) * kRowBytes];
            const int32_t band = y % 1080;    // one "screen" high
            const int32_t window = y / 1080;  // a different layout per screen
            for (int32_t x = 0; x < kWidth; ++x) {
                Rgb c{58, 110, 165};  // desktop background
                const int32_t left = 100 + (window * 37) % 400;
                const int32_t right = left + 1200;
                if (x >= left && x < right && band >= 80 && band < 980) {
                    if (band < 110) {
                        // Title bar: horizontal gradient.
                        const int32_t t = (x - left) * 255 / (right - left);
                        c = {static_cast<uint8_t>(10 + t / 3), static_cast<uint8_t>(36 + t / 2),
                             static_cast<uint8_t>(106 + t / 3)};
                    } else if (x < left + 200) {
                        c = {240, 240, 240};  // side panel
                    } else {
                        c = {255, 255, 255};  // document
                    }
                }
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
            // Text lines: 14 rows of glyph-like specks in every 20, inside the document.
            const int32_t left = 100 + (window * 37) % 400;
            if (band >= 120 && band < 960 && (band - 120) % 20 < 14) {
                int32_t x = left + 220;
                const int32_t lineEnd = left + 220 + static_cast<int32_t>(next() % 900);
                while (x < lineEnd) {
                    const int32_t word = 3 + static_cast<int32_t>(next() % 8);  // letters
                    for (int32_t k = 0; k < word * 7 && x < lineEnd; ++k, ++x) {
                        if (next() % 3 == 0) {
                            const uint8_t v = static_cast<uint8_t>(next() % 4 == 0 ? 128 + next() % 100 : next() % 40);
                            uint8_t* p = row + 3 * x;
                            p[0] = p[1] = p[2] = v;
                        }
                    }
                    x += 5;  // space
                }
            }
        }
    }
    const uint8_t* Row(int32_t y) const { return &pixels_[static_cast<size_t>(y) * kRowBytes]; }

private:
    std::vector<uint8_t> pixels_;
};

const Screen& TheScreen() {
    static const Screen screen;
    return screen;
}

uint8_t FilterTypeOf(int32_t y) { return static_cast<uint8_t>(y % 5); }

void Check(int code, int wanted, const char* what) {
    if (code != wanted) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(code));
}

// deflate called directly; the output is gathered in 64 KiB pieces as the adapter does.
std::vector<uint8_t> PlainDeflate(const Screen& screen) {
    std::vector<uint8_t> out;
    out.reserve(kTotalBytes / 4);
    static uint8_t piece[kPiece];
    z_stream s{};
    Check(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK, "deflateInit");
    s.next_out = piece;
    s.avail_out = kPiece;
    auto feed = [&](const uint8_t* data, uInt size, int flush) {
        s.next_in = const_cast<uint8_t*>(data);
        s.avail_in = size;
        for (;;) {
            const int r = deflate(&s, flush);
            if (r < 0) Check(r, Z_OK, "deflate");
            if (s.avail_out == 0 || (r == Z_STREAM_END && s.avail_out < kPiece)) {
                out.insert(out.end(), piece, piece + (kPiece - s.avail_out));
                s.next_out = piece;
                s.avail_out = kPiece;
            }
            if (flush == Z_FINISH ? r == Z_STREAM_END : s.avail_in == 0) break;
        }
    };
    for (int32_t y = 0; y < kRows; ++y) {
        const uint8_t filterType = FilterTypeOf(y);
        feed(&filterType, 1, Z_NO_FLUSH);
        feed(screen.Row(y), kRowBytes, Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    return out;
}

// inflate called directly; input fetched in 64 KiB pieces, output one row at a time.
uint64_t PlainInflate(const std::vector<uint8_t>& packed) {
    static uint8_t piece[kPiece];
    std::vector<uint8_t> row(kRowBytes + 1);
    uint64_t sum = 0;
    size_t fetched = 0;
    z_stream s{};
    Check(inflateInit(&s), Z_OK, "inflateInit");
    for (int32_t y = 0; y < kRows; ++y) {
        s.next_out = row.data();
        s.avail_out = kRowBytes + 1;
        while (s.avail_out > 0) {
            if (s.avail_in == 0) {
                const size_t n = std::min(kPiece, packed.size() - fetched);
                if (n == 0) break;
                std::memcpy(piece, packed.data() + fetched, n);
                fetched += n;
                s.next_in = piece;
                s.avail_in = static_cast<uInt>(n);
            }
            const int r = inflate(&s, Z_NO_FLUSH);
            if (r < 0) Check(r, Z_OK, "inflate");
            if (r == Z_STREAM_END) break;
        }
        sum += row[0] + row[kRowBytes];
    }
    inflateEnd(&s);
    return sum;
}

void AdapterDeflate(const Screen& screen, pg::TMemoryStream& data) {
    data.Clear();
    pg::TZCompressionStream z(data, pg::ZLevel::DefaultCompression);
    for (int32_t y = 0; y < kRows; ++y) {
        const uint8_t filterType = FilterTypeOf(y);
        z.Write(&filterType, 1);
        z.Write(screen.Row(y), kRowBytes);
    }
    z.Finish();
}

uint64_t AdapterInflate(pg::TMemoryStream& data) {
    std::vector<uint8_t> row(kRowBytes + 1);
    uint64_t sum = 0;
    pg::TZDecompressionStream z(data);
    z.SetPosition(0);
    for (int32_t y = 0; y < kRows; ++y) {
        z.Read(row.data(), kRowBytes + 1);
        sum += row[0] + row[kRowBytes];
    }
    return sum;
}

const std::vector<uint8_t>& Packed() {
    static const std::vector<uint8_t> packed = PlainDeflate(TheScreen());
    return packed;
}

void SetCounters(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * (kRowBytes + 1));
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(Packed().size()) / (double(kRows) * (kRowBytes + 1));
}

void BM_Deflate_PlainZlib(benchmark::State& state) {
    const Screen& screen = TheScreen();
    for (auto _ : state) benchmark::DoNotOptimize(PlainDeflate(screen).size());
    SetCounters(state);
}

void BM_Deflate_Adapter(benchmark::State& state) {
    const Screen& screen = TheScreen();
    pg::TMemoryStream data;
    for (auto _ : state) {
        AdapterDeflate(screen, data);
        benchmark::DoNotOptimize(data.Size());
    }
    // The adapter's output is the very stream plain zlib makes.
    if (data.Size() != static_cast<int32_t>(Packed().size()) ||
        std::memcmp(data.Memory(), Packed().data(), Packed().size()) != 0)
        state.SkipWithError("adapter output differs from plain deflate");
    SetCounters(state);
}

void BM_Inflate_PlainZlib(benchmark::State& state) {
    const auto& packed = Packed();
    for (auto _ : state) benchmark::DoNotOptimize(PlainInflate(packed));
    SetCounters(state);
}

void BM_Inflate_Adapter(benchmark::State& state) {
    pg::TMemoryStream data;
    data.WriteBuffer(Packed().data(), static_cast<int32_t>(Packed().size()));
    const uint64_t expected = PlainInflate(Packed());
    uint64_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum = AdapterInflate(data));
    if (sum != expected) state.SkipWithError("adapter output differs from plain inflate");
    SetCounters(state);
}

// The fastest repetition: on a shared machine the least disturbed one.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Deflate_PlainZlib)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Deflate_Adapter)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Inflate_PlainZlib)->Unit(benchmark::kMillisecond)->Iterations(3)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Inflate_Adapter)->Unit(benchmark::kMillisecond)->Iterations(3)->ComputeStatistics("min", Fastest);

}  // namespace

int main(int argc, char** argv) {
    // Defaults, which arguments given on the command line override: several
    // repetitions, interleaved so that a change in the machine's load falls
    // on plain and adapter runs alike, and only their statistics reported.
    std::vector<char*> args(argv, argv + argc);
    std::string defaults[] = {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9",
                              "--benchmark_report_aggregates_only=true"};
    for (auto& d : defaults) args.insert(args.begin() + 1, d.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    TheScreen();
    Packed();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
