// Decoding 1920x1080 PNG streams: TPNGImage::LoadFromStream beside libpng's
// reading of the same bytes in the same run. The streams are the encoder
// benchmark's three pictures as our encoder writes them, and the desktop over
// a wallpaper written interlaced (Adam7) by libpng. libpng reads into one
// image buffer in blue-green-red order, the layout our bitmap gets.
// Working memory: new_bytes is the peak taken from operator new during a
// load (the two row buffers and the decompression adapter with its 64 KiB
// buffer); the bitmap's pixels, zlib's inflate state (about 40 KiB) and the
// chunk bodies (the compressed data, in memory streams) come from malloc and
// are not in it; bitmap_bytes gives the bitmap's size.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "BenchImages.h"
#include "PNGImage/PNGImage.h"


namespace {

using pg::bench::BenchImage;
using Bytes = std::vector<uint8_t>;

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// libpng's Adam7 stream of a blue-green-red picture.
bool WriteInterlaced(const BenchImage* img, png_bytep* rows, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &WriteToVector, &FlushNothing);
    png_set_IHDR(png, info, png_uint_32(img->Width), png_uint_32(img->Height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct TStreamCase {
    std::string Name;
    Bytes Png;
};

const TStreamCase& Case(int which) {
    static std::map<int, TStreamCase> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    TStreamCase c;
    if (which < 3) {
        const BenchImage img = which == 0 ? pg::bench::FlatDesktop() : which == 1 ? pg::bench::PhotoDesktop()
                                                                                 : pg::bench::Photo();
        pg::TPNGImage png;
        pg::bench::FillBitmap(png, img);
        pg::TMemoryStream out;
        png.SaveToStream(out);
        c.Name = img.Name;
        c.Png.assign(out.Memory(), out.Memory() + out.Size());
    } else {
        BenchImage img = pg::bench::PhotoDesktop();
        std::vector<png_bytep> rows(size_t(img.Height));
        for (int32_t y = 0; y < img.Height; ++y) rows[size_t(y)] = img.Row(y);
        c.Name = img.Name + "_adam7";
        WriteInterlaced(&img, rows.data(), &c.Png);
    }
    return cache.emplace(which, std::move(c)).first->second;
}

void BM_PNGImageDecode(benchmark::State& state) {
    const TStreamCase& c = Case(int(state.range(0)));
    pg::TMemoryStream in;
    in.WriteBuffer(c.Png.data(), int32_t(c.Png.size()));
    int64_t work = 0;
    int64_t bitmapBytes = 0;
    for (auto _ : state) {
        pg::TPNGImage image;
        in.SetPosition(0);
        const int64_t before = g_current.load();
        g_peak = before;
        image.LoadFromStream(in);
        work = g_peak.load() - before;
        bitmapBytes = int64_t(image.RowStride()) * image.Height();
        benchmark::DoNotOptimize(image.ScanLine(0));
    }
    state.counters["png_bytes"] = double(c.Png.size());
    state.counters["new_bytes"] = double(work);
    state.counters["bitmap_bytes"] = double(bitmapBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 3);
    state.SetLabel(c.Name);
}

struct TReadSource {
    const Bytes* Data;
    size_t Offset;
};
void ReadFromVector(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<TReadSource*>(png_get_io_ptr(png));
    if (source->Offset + length > source->Data->size()) png_error(png, "read past the end");
    std::memcpy(data, source->Data->data() + source->Offset, length);
    source->Offset += length;
}

// libpng into rows of blue, green, red (no C++ objects in this frame).
bool LibpngRead(TReadSource* source, png_bytep* rows, uint32_t height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, &ReadFromVector);
    png_read_info(png, info);
    if (png_get_image_height(png, info) != height) png_error(png, "unexpected size");
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_LibpngDecode(benchmark::State& state) {
    const TStreamCase& c = Case(int(state.range(0)));
    for (auto _ : state) {
        // The image buffer is part of decoding, as our bitmap is.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(1920) * 3 * 1080]);
        std::vector<png_bytep> rows(1080);
        for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.get() + y * 1920 * 3;
        TReadSource source{&c.Png, 0};
        if (!LibpngRead(&source, rows.data(), 1080)) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
    state.counters["png_bytes"] = double(c.Png.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 3);
    state.SetLabel(c.Name);
}

// The chunk CRC over a body of the stream's size: the part of a load that
// libpng does with zlib's crc32, beside it.
void BM_ChunkCRC(benchmark::State& state) {
    const TStreamCase& c = Case(int(state.range(0)));
    const pg::TChunkName type = pg::ChunkName("IDAT");
    for (auto _ : state) benchmark::DoNotOptimize(pg::ChunkCRC(type, c.Png.data(), int32_t(c.Png.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.Png.size()));
    state.SetLabel(c.Name);
}

void BM_ZlibCRC(benchmark::State& state) {
    const TStreamCase& c = Case(int(state.range(0)));
    for (auto _ : state) {
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4);
        benchmark::DoNotOptimize(crc32(crc, c.Png.data(), uInt(c.Png.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.Png.size()));
    state.SetLabel(c.Name);
}

// Reconstruction of one filtered row of the pictures' width, for each filter
// type at 3 and 4 bytes per pixel: the rows are random, so Paeth's choices do
// not follow a pattern the branch predictor could learn.
void BM_UnfilterRow(benchmark::State& state) {
    const auto filterType = static_cast<uint8_t>(state.range(0));
    const auto distance = static_cast<int32_t>(state.range(1));
    const int32_t length = 1920 * distance;
    Bytes raw(size_t(length) * 2);
    uint32_t seed = 12345;
    for (uint8_t& byte : raw) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    Bytes row(raw.begin(), raw.begin() + length), previous(raw.begin() + length, raw.end());
    pg::TPNGImage image;
    pg::TChunkList& chunks = image.Chunks();
    auto& idat = static_cast<pg::TChunkIDAT&>(chunks.Item(chunks.IndexOfClass(&pg::TChunkIDAT::ClassInfo)));
    for (auto _ : state) {
        std::memcpy(row.data(), raw.data(), size_t(length));
        idat.UnfilterRow(filterType, row.data(), length, distance, previous.data());
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

}  // namespace

BENCHMARK(BM_ChunkCRC)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCRC)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGImageDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnfilterRow)->ArgsProduct({{1, 2, 3, 4}, {3, 4}})->ArgNames({"filter", "bpp"});

BENCHMARK_MAIN();
