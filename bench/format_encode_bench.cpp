// Every picture format a capture can write, on the three 1920x1080
// benchmark pictures in the layout a screen copy has (32 bits, blue, green,
// red and an unused byte), in wall time with the encoders' own threads: PNG
// at its default, "-fast" and "-small" encodings, JPEG at quality 85, WebP
// lossless and WebP lossy at quality 85. Each reports its file's bytes, the
// ratio to the default PNG's, and the page faults of one encoding. Also
// every level of libwebp's lossless presets, which the lossless WebP's level
// was chosen from.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "BenchImages.h"
#include "Encoders/Encoders.h"
#include "PNGImage/PNGImage.h"
#include "PageFaults.h"

namespace {

using pg::bench::BenchImage;

const BenchImage& Picture(int which) { return pg::bench::BenchPicture(which); }

// The picture as a screen copy holds it.
void FillScreenCopy(pg::TBitmap& bitmap, const BenchImage& img) {
    bitmap.SetPixelFormat(pg::TPixelFormat::pf32bit);
    bitmap.SetSize(img.Width, img.Height);
    for (int32_t y = 0; y < img.Height; ++y) {
        const uint8_t* from = img.Pixels.data() + size_t(y) * size_t(img.Width) * 3;
        uint8_t* to = bitmap.ScanLine(y);
        for (int32_t x = 0; x < img.Width; ++x, from += 3, to += 4) {
            std::memcpy(to, from, 3);
            to[3] = 0;
        }
    }
}

struct TFormat {
    const char* Name;
    // The picture to encode: a PNG image for the PNG encodings.
    std::unique_ptr<pg::TBitmap> (*Make)();
    void (*Encode)(pg::TBitmap& picture, pg::TStream& out);
};

std::unique_ptr<pg::TBitmap> MakePNG() { return std::make_unique<pg::TPNGImage>(); }
std::unique_ptr<pg::TBitmap> MakeBitmap() { return std::make_unique<pg::TBitmap>(); }

const TFormat kFormats[] = {
    {"PNG", MakePNG, [](pg::TBitmap& p, pg::TStream& out) { p.SaveToStream(out); }},
    {"PNG -fast", MakePNG,
     [](pg::TBitmap& p, pg::TStream& out) {
         pg::UseFastEncoding(static_cast<pg::TPNGImage&>(p));
         p.SaveToStream(out);
     }},
    {"PNG -small", MakePNG,
     [](pg::TBitmap& p, pg::TStream& out) {
         pg::UseSmallFileEncoding(static_cast<pg::TPNGImage&>(p));
         p.SaveToStream(out);
     }},
    {"JPEG 85", MakeBitmap, [](pg::TBitmap& p, pg::TStream& out) { pg::SaveJPEG(p, out, 85); }},
    {"WebP lossless", MakeBitmap, [](pg::TBitmap& p, pg::TStream& out) { pg::SaveWebP(p, out, {}); }},
    {"WebP 85", MakeBitmap, [](pg::TBitmap& p, pg::TStream& out) { pg::SaveWebP(p, out, {false, 85}); }},
};

// The default PNG's size of each picture, for the ratios.
double PNGBytes(int which) {
    static std::map<int, double> sizes;
    auto it = sizes.find(which);
    if (it == sizes.end()) {
        pg::TPNGImage png;
        FillScreenCopy(png, Picture(which));
        pg::TMemoryStream out;
        png.SaveToStream(out);
        it = sizes.emplace(which, double(out.Size())).first;
    }
    return it->second;
}

void Measure(benchmark::State& state, pg::TBitmap& picture,
             const std::function<void(pg::TBitmap&, pg::TStream&)>& encode, int which, const std::string& label) {
    int64_t size = 0;
    const int64_t faults = pg::bench::MinorFaults();
    for (auto _ : state) {
        pg::TMemoryStream out;
        encode(picture, out);
        size = out.Size();
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["bytes"] = double(size);
    state.counters["of_png"] = double(size) / PNGBytes(which);
    state.counters["page_faults"] = double(pg::bench::MinorFaults() - faults) / double(state.iterations());
    state.SetLabel(Picture(which).Name + ": " + label);
}

void BM_Format(benchmark::State& state) {
    const int which = int(state.range(0));
    const TFormat& format = kFormats[state.range(1)];
    PNGBytes(which);  // measured before, not inside, the timed loop
    std::unique_ptr<pg::TBitmap> picture = format.Make();
    FillScreenCopy(*picture, Picture(which));
    Measure(state, *picture, format.Encode, which, format.Name);
}

void BM_WebPLosslessLevel(benchmark::State& state) {
    const int which = int(state.range(0));
    const int level = int(state.range(1));
    PNGBytes(which);
    pg::TBitmap picture;
    FillScreenCopy(picture, Picture(which));
    pg::TWebPSettings settings;
    settings.LosslessLevel = level;
    Measure(state, picture, [&](pg::TBitmap& p, pg::TStream& out) { pg::SaveWebP(p, out, settings); }, which,
            "WebP lossless level " + std::to_string(level));
}

}  // namespace

BENCHMARK(BM_Format)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, std::size(kFormats) - 1, 1)})
    ->ArgNames({"image", "format"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebPLosslessLevel)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, 9, 1)})
    ->ArgNames({"image", "level"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
