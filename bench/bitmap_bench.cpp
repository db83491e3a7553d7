// A 3840x2160 capture's way to a file, platform part: the 32-bit screen
// bitmap converted to 24 bits, and a 24-bit bitmap written as BMP into a
// memory stream; beside a plain memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/Graphics.h"
#include "platform/PixelConvert.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

// Screen-like content: flat areas, text-like edges and a gradient.
void Paint(pg::TBitmap& bitmap) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const bool edge = ((x / 7) ^ (y / 11)) % 13 == 0;
            row[4 * x] = edge ? 0 : static_cast<uint8_t>(x >> 4);
            row[4 * x + 1] = edge ? 0 : static_cast<uint8_t>(200 + (y & 31));
            row[4 * x + 2] = edge ? 0 : 240;
            row[4 * x + 3] = 0;
        }
    }
}

const pg::TBitmap& Source() {
    static pg::TBitmap bitmap;
    if (bitmap.Width() == 0) {
        bitmap.SetPixelFormat(pg::TPixelFormat::pf32bit);
        bitmap.SetSize(kWidth, kHeight);
        Paint(bitmap);
    }
    return bitmap;
}

void SetBytes(benchmark::State& state, int64_t bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The yardstick: copying the 32-bit picture once.
void BM_Memcpy32BitPicture(benchmark::State& state) {
    const pg::TBitmap& source = Source();
    const size_t bytes = static_cast<size_t>(source.RowStride()) * kHeight;
    std::vector<uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.ScanLine(0), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy32BitPicture)->Unit(benchmark::kMillisecond);

// Assign (one copy) plus the conversion; the copy alone is measured next so
// the conversion's share can be read off.
void BM_AssignOnly(benchmark::State& state) {
    const pg::TBitmap& source = Source();
    for (auto _ : state) {
        pg::TBitmap bitmap;
        bitmap.Assign(source);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetBytes(state, int64_t{source.RowStride()} * kHeight);
}
BENCHMARK(BM_AssignOnly)->Unit(benchmark::kMillisecond);

void BM_AssignAndConvert32To24(benchmark::State& state) {
    const pg::TBitmap& source = Source();
    for (auto _ : state) {
        pg::TBitmap bitmap;
        bitmap.Assign(source);
        bitmap.SetPixelFormat(pg::TPixelFormat::pf24bit);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetBytes(state, int64_t{source.RowStride()} * kHeight);
}
BENCHMARK(BM_AssignAndConvert32To24)->Unit(benchmark::kMillisecond);

void BM_SaveBmp24ToMemory(benchmark::State& state) {
    pg::TBitmap bitmap;
    bitmap.Assign(Source());
    bitmap.SetPixelFormat(pg::TPixelFormat::pf24bit);
    pg::TMemoryStream stream;
    for (auto _ : state) {
        stream.SetPosition(0);  // the memory stays allocated: only the writing is timed
        bitmap.SaveToStream(stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
    SetBytes(state, int64_t{bitmap.RowStride()} * kHeight);
}
BENCHMARK(BM_SaveBmp24ToMemory)->Unit(benchmark::kMillisecond);

void BM_SaveBmp32ToMemory(benchmark::State& state) {
    pg::TBitmap bitmap;
    bitmap.Assign(Source());
    pg::TMemoryStream stream;
    for (auto _ : state) {
        stream.SetPosition(0);
        bitmap.SaveToStream(stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
    SetBytes(state, int64_t{bitmap.RowStride()} * kHeight);
}
BENCHMARK(BM_SaveBmp32ToMemory)->Unit(benchmark::kMillisecond);

// The row conversion alone, into memory that is already there: the figure
// to hold against memcpy.
void BM_ConvertRows32To24(benchmark::State& state) {
    const pg::TBitmap& source = Source();
    const int64_t targetStride = pg::DibRowBytes(kWidth, 24);
    std::vector<uint8_t> target(static_cast<size_t>(targetStride * kHeight));
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            pg::pixel::Bgrx32ToBgr24(source.ScanLine(y), target.data() + y * targetStride, kWidth);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, int64_t{source.RowStride()} * kHeight);
}
BENCHMARK(BM_ConvertRows32To24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
