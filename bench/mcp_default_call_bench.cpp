// The server's default screenshot call (longer side 1568 pixels, at most
// 750,000 bytes, the default format) against the same call in PNG, on a
// photo-like 1920x1080 screen of the fake desktop: the whole call, from the
// copy of the screen to the base64 text of the answer. The two are timed in
// turns (default, PNG, default, PNG, ...), so that a machine that is busy
// for a moment slows both alike; the counters give each one's median time,
// their ratio, and the size and bytes of what each delivered. The fake
// desktop makes its copy of the screen pixel by pixel, far slower than a
// real one: a third call in the turns, a 16-pixel BMP of the same screen,
// is that floor (the copy and one resampling), and the ratio above it is
// given too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BenchImages.h"
#include "pixgrab/McpTools.h"
#include "platform/fake/FakePlatform.h"

namespace {

using pg::TJson;

struct TCallFigures {
    double Seconds = 0;
    int64_t Width = 0, Height = 0, Bytes = 0;
    std::string Format;
};

TCallFigures Call(const TJson& arguments) {
    const pg::TToolRow* tool = pg::FindMcpTool("screenshot");
    const auto start = std::chrono::steady_clock::now();
    const pg::TToolAnswer answer = tool->Handler(arguments, pg::DefaultMcpArguments());
    TCallFigures figures;
    figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(answer.Picture.data());
    if (answer.IsError) return figures;
    figures.Width = answer.Structured["width"].get<int64_t>();
    figures.Height = answer.Structured["height"].get<int64_t>();
    figures.Bytes = answer.Structured["bytes"].get<int64_t>();
    figures.Format = answer.Structured.value("format", std::string());
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_DefaultCallBesidePng(benchmark::State& state) {
    const pg::bench::BenchImage& image = pg::bench::BenchPicture(int(state.range(0)));
    pg::fake::TFakeDesktopScope desktop;
    pg::fake::TFakePlatform& fake = desktop.platform;
    fake.ScreenRect = {0, 0, image.Width, image.Height};
    pg::fake::TFakeWindow wallpaper;
    wallpaper.Title = "Photo";
    wallpaper.Rect = fake.ScreenRect;
    wallpaper.Paint = [&image](int32_t x, int32_t y) {
        const uint8_t* p = image.Pixels.data() + (size_t(y) * size_t(image.Width) + size_t(x)) * 3;
        return pg::RGB(p[2], p[1], p[0]);
    };
    fake.AddWindow(wallpaper);

    std::vector<double> defaults, pngs, floors;
    TCallFigures byDefault, png;
    for (auto _ : state) {
        byDefault = Call(TJson::object());
        png = Call({{"format", "png"}});
        floors.push_back(Call({{"format", "bmp"}, {"max_size", 16}}).Seconds);
        defaults.push_back(byDefault.Seconds);
        pngs.push_back(png.Seconds);
        fake.Calls.clear();
    }
    const double floor = Median(floors);
    state.counters["default_ms"] = Median(defaults) * 1000;
    state.counters["png_ms"] = Median(pngs) * 1000;
    state.counters["floor_ms"] = floor * 1000;
    state.counters["default_of_png"] = Median(defaults) / Median(pngs);
    state.counters["above_floor"] = (Median(defaults) - floor) / (Median(pngs) - floor);
    state.counters["default_width"] = double(byDefault.Width);
    state.counters["default_bytes"] = double(byDefault.Bytes);
    state.counters["png_width"] = double(png.Width);
    state.counters["png_bytes"] = double(png.Bytes);
    state.SetLabel(image.Name + ": default " + byDefault.Format + " " + std::to_string(byDefault.Width) + "x" +
                   std::to_string(byDefault.Height) + ", png " + std::to_string(png.Width) + "x" +
                   std::to_string(png.Height));
}

}  // namespace

// 1: a desktop over a photo-like wallpaper; 2: a photo-like picture edge to edge.
BENCHMARK(BM_DefaultCallBesidePng)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("image")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
