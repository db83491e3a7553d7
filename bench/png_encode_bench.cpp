// Encoding 1920x1080 24-bit pictures: TPNGImage (with one worker per
// processor, one and two workers) beside libpng's encoder at its default
// settings, on the same pixels in the same run, in wall time. FilterRow is also
// timed alone (filtering and scoring only), and the encoder's working memory
// taken from operator new is reported (the deflate state, the row buffers and
// the compression adapter; the compressed data grows a memory stream), with
// the page faults of one encoding (a whole copy of the picture shows there).
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "BenchImages.h"
#include "LibpngWriter.h"
#include "PageFaults.h"
#include "PNGImage/PNGImage.h"


namespace {

using pg::bench::BenchImage;

const BenchImage& Picture(int which) { return pg::bench::BenchPicture(which); }

void SetLabel(benchmark::State& state, const BenchImage& img) { state.SetLabel(img.Name); }

// The encodings a capture can ask for: the default, "-small" and "-fast".
enum TEncoding : int64_t { kDefault = 0, kSmall = 1, kFast = 2 };

void UseEncoding(pg::TPNGImage& png, int64_t encoding) {
    if (encoding == kSmall) pg::UseSmallFileEncoding(png);
    if (encoding == kFast) pg::UseFastEncoding(png);
}

// Second argument: the encoder's workers (0: one per processor); third: the
// encoding (TEncoding).
void BM_PNGImageEncode(benchmark::State& state) {
    const BenchImage& img = Picture(int(state.range(0)));
    pg::TPNGImage png;
    pg::bench::FillBitmap(png, img);
    png.SetWorkers(int(state.range(1)));
    UseEncoding(png, state.range(2));
    int64_t size = 0;
    int64_t work = 0;
    const int64_t faults = pg::bench::MinorFaults();
    for (auto _ : state) {
        pg::TMemoryStream out;
        const int64_t before = g_current.load();
        g_peak = before;
        png.SaveToStream(out);
        work = g_peak.load() - before;
        size = out.Size();
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["png_bytes"] = double(size);
    state.counters["work_bytes"] = double(work);
    state.counters["page_faults"] = double(pg::bench::MinorFaults() - faults) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Pixels.size()));
    SetLabel(state, img);
}

// What "-fast" was chosen from: fewer filters and zlib's faster level or
// strategy, each measured on the three pictures on one worker (the work of
// each is what counts: the workers share it alike), beside the default
// (candidate 0). UseFastEncoding is the one whose time and size the README
// gives.
struct TFastCandidate {
    const char* Name;
    uint8_t Filters;  // None is always among them
    pg::ZLevel Level;
    pg::ZStrategy Strategy;
};
const TFastCandidate kFastCandidates[] = {
    {"default", 0x1B, pg::ZLevel::DefaultCompression, pg::ZStrategy::Default},
    {"4 filters, level 1", 0x1B, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"None Sub Up, level 1", 0x07, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"None Up, level 1", 0x05, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"None Sub, level 1", 0x03, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"None Paeth, level 1", 0x11, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"None Up Paeth, level 1", 0x15, pg::ZLevel::BestSpeed, pg::ZStrategy::Default},
    {"4 filters, RLE", 0x1B, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
    {"None Sub Up, RLE", 0x07, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
    {"None Up, RLE", 0x05, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
    {"None Sub, RLE", 0x03, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
    {"None Paeth, RLE", 0x11, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
    {"None Up Paeth, RLE", 0x15, pg::ZLevel::BestSpeed, pg::ZStrategy::Rle},
};

void BM_FastCandidate(benchmark::State& state) {
    const BenchImage& img = Picture(int(state.range(0)));
    const TFastCandidate& candidate = kFastCandidates[state.range(1)];
    pg::TPNGImage png;
    pg::bench::FillBitmap(png, img);
    png.SetWorkers(1);
    png.SetFilters(candidate.Filters);
    png.SetCompression(candidate.Level);
    png.SetCompressionStrategy(candidate.Strategy);
    int64_t size = 0;
    for (auto _ : state) {
        pg::TMemoryStream out;
        png.SaveToStream(out);
        size = out.Size();
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["png_bytes"] = double(size);
    state.SetLabel(img.Name + ": " + candidate.Name);
}

void BM_LibpngEncode(benchmark::State& state) {
    const BenchImage& img = Picture(int(state.range(0)));
    std::vector<uint8_t> out;
    out.reserve(img.Pixels.size());
    int64_t work = 0;
    for (auto _ : state) {
        const int64_t before = g_current.load();
        g_peak = before;
        if (!pg::bench::LibpngEncode(img, out)) {
            state.SkipWithError("libpng failed");
            return;
        }
        work = g_peak.load() - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["png_bytes"] = double(out.size());
    state.counters["work_bytes"] = double(work);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Pixels.size()));
    SetLabel(state, img);
}

// FilterRow alone over every row of the picture, with the image's default set.
void BM_FilterRow(benchmark::State& state) {
    const BenchImage& img = Picture(int(state.range(0)));
    pg::TPNGImage png;
    pg::bench::FillBitmap(png, img);
    pg::TMemoryStream first;
    png.SaveToStream(first);  // refreshes the header: truecolour, 8 bits
    auto& idat = static_cast<pg::TChunkIDAT&>(png.Chunks().Item(png.Chunks().IndexOfClass(&pg::TChunkIDAT::ClassInfo)));
    const int32_t rowBytes = idat.RowBytes();
    const int32_t pixelBytes = idat.PixelBytes();
    // Rows already in red, green, blue order, as the encoder hands them over.
    std::vector<uint8_t> converted(img.Pixels.size());
    for (size_t i = 0; i < img.Pixels.size(); i += 3) {
        converted[i] = img.Pixels[i + 2];
        converted[i + 1] = img.Pixels[i + 1];
        converted[i + 2] = img.Pixels[i];
    }
    std::vector<uint8_t> buffers(size_t(rowBytes) * 5);
    uint8_t* slots[5];
    for (int i = 0; i < 5; ++i) slots[i] = buffers.data() + size_t(i) * size_t(rowBytes);
    int64_t histogram[5] = {};
    for (auto _ : state) {
        std::memset(slots[0], 0, size_t(rowBytes));
        for (int32_t y = 0; y < img.Height; ++y) {
            const uint8_t type = idat.FilterRow(converted.data() + size_t(y) * size_t(rowBytes), slots, pixelBytes,
                                                rowBytes);
            ++histogram[type];
        }
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < 5; ++i) state.counters["rows_type" + std::to_string(i)] = double(histogram[i]) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.Pixels.size()));
    SetLabel(state, img);
}

// The encoder's time at 1, 2, 4 and 8 workers estimated from the time of
// each segment alone: every segment of rows is encoded as a picture of its
// own on one worker, the segments are handed out in order to the worker that
// is free first, and what the whole picture takes beyond the sum of its
// segments counts as work no worker shares. Reported in milliseconds.
void BM_EncodeScalingEstimate(benchmark::State& state) {
    const BenchImage& img = Picture(int(state.range(0)));
    // The encoder's cut: about 256 KiB of filtered bytes per segment.
    const int32_t rows = std::max<int32_t>(1, int32_t((256 * 1024) / (int64_t(img.Width) * 3 + 1)));
    std::vector<std::unique_ptr<pg::TPNGImage>> segments;
    for (int32_t first = 0; first < img.Height; first += rows) {
        BenchImage part = pg::bench::MakeImage(img.Name, img.Width, std::min(rows, img.Height - first));
        std::memcpy(part.Pixels.data(), img.Pixels.data() + size_t(first) * size_t(img.Width) * 3, part.Pixels.size());
        segments.push_back(std::make_unique<pg::TPNGImage>());
        pg::bench::FillBitmap(*segments.back(), part);
        segments.back()->SetWorkers(1);
    }
    pg::TPNGImage whole;
    pg::bench::FillBitmap(whole, img);
    whole.SetWorkers(1);
    using Clock = std::chrono::steady_clock;
    auto millis = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> best(segments.size(), 1e300);
    double bestWhole = 1e300;
    for (auto _ : state) {
        for (size_t i = 0; i < segments.size(); ++i) {
            pg::TMemoryStream out;
            const auto t0 = Clock::now();
            segments[i]->SaveToStream(out);
            best[i] = std::min(best[i], millis(Clock::now() - t0));
        }
        pg::TMemoryStream out;
        const auto t0 = Clock::now();
        whole.SaveToStream(out);
        bestWhole = std::min(bestWhole, millis(Clock::now() - t0));
    }
    double sum = 0;
    for (double t : best) sum += t;
    const double serial = std::max(0.0, bestWhole - sum);
    for (int workers : {1, 2, 4, 8}) {
        std::vector<double> free(size_t(workers), 0.0);
        for (double t : best) *std::min_element(free.begin(), free.end()) += t;
        state.counters["est_ms_" + std::to_string(workers)] = serial + *std::max_element(free.begin(), free.end());
    }
    state.counters["measured_ms_1"] = bestWhole;
    state.counters["segments"] = double(segments.size());
    SetLabel(state, img);
}

}  // namespace

BENCHMARK(BM_PNGImageEncode)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {kDefault}})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {kFast}})
    ->ArgsProduct({{0, 1, 2}, {0}, {kSmall}})
    ->ArgNames({"image", "workers", "encoding"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastCandidate)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, std::size(kFastCandidates) - 1, 1)})
    ->ArgNames({"image", "candidate"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeScalingEstimate)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngEncode)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
