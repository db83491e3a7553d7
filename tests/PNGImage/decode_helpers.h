// Helpers of the decoder tests: PNG streams written by libpng or framed by
// hand, libpng's own decoding of a stream, and the pixels of our bitmap.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"
#include "support/LibpngReader.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

namespace pg::decodetest {

using pg::support::Bytes;
using pg::support::Chunk;
using pg::support::Deflate;
using pg::support::PutUInt32;
using pg::support::ReadPng;
using pg::support::TPngDecoded;

// --- streams framed by hand ----------------------------------------------------------

inline Bytes IHDRBody(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    Bytes body;
    PutUInt32(body, width);
    PutUInt32(body, height);
    body.insert(body.end(), {depth, colorType, 0, 0, interlace});
    return body;
}

inline Bytes Signature() { return pg::support::PngSignature(); }

// Image data of the unfiltered-or-not rows, compressed.
inline Bytes IDAT(const Bytes& raw) { return Chunk("IDAT", Deflate(raw)); }
inline Bytes IEND() { return Chunk("IEND", {}); }
inline Bytes GAMA(uint32_t value) { return Chunk("gAMA", pg::support::BE32(value)); }

// Signature and the chunks in order.
inline Bytes Stream(std::initializer_list<Bytes> chunks) { return pg::support::PngStream(chunks); }

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the bytes into the image through a memory stream.
inline void Load(TPNGImage& image, const Bytes& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    image.LoadFromStream(stream);
}

// --- streams written by libpng ---------------------------------------------------------

struct TPngRecipe {
    uint32_t Width = 1, Height = 1;
    int ColorType = 0, Depth = 8;
    bool Interlace = false;
    std::optional<uint32_t> Gamma;  // gAMA value (gamma x 100000)
    bool Transparency = false;      // a tRNS chunk
    bool Text = false;              // tEXt chunks
    bool Ancillary = false;         // bKGD and pHYs chunks (unregistered here)
    size_t IdatSize = 8192;         // the size of each image-data chunk
    int Filters = PNG_ALL_FILTERS;
    int PaletteSize = 0;            // colour type 3: entries (default 2^depth, at most 256)
    uint32_t Seed = 1;
};

inline int Channels(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

inline size_t PackedRowBytes(uint32_t width, int colorType, int depth) {
    return (size_t{width} * Channels(colorType) * depth + 7) / 8;
}

// Samples: smooth ramps with a little noise, so every filter has work.
inline std::vector<Bytes> MakeRows(const TPngRecipe& recipe) {
    std::mt19937 random(recipe.Seed);
    const int channels = Channels(recipe.ColorType);
    const uint32_t maxSample = recipe.Depth == 16 ? 0xFFFF : (1u << recipe.Depth) - 1;
    const uint32_t paletteSize =
        recipe.PaletteSize > 0 ? static_cast<uint32_t>(recipe.PaletteSize) : std::min<uint32_t>(256, maxSample + 1);
    std::vector<Bytes> rows(recipe.Height, Bytes(PackedRowBytes(recipe.Width, recipe.ColorType, recipe.Depth), 0));
    for (uint32_t y = 0; y < recipe.Height; ++y) {
        for (uint32_t x = 0; x < recipe.Width; ++x) {
            for (int c = 0; c < channels; ++c) {
                uint32_t v = (x * 2654435761u / 977u + y * 40503u + static_cast<uint32_t>(c) * 7919u) +
                             (random() % 5);
                if (recipe.Depth == 16) v = v * 257u + (random() & 0xFF);
                v = recipe.ColorType == 3 ? v % paletteSize : v & maxSample;
                const size_t bit = (size_t{x} * channels + c) * recipe.Depth;
                Bytes& row = rows[y];
                if (recipe.Depth == 16) {
                    row[bit / 8] = static_cast<uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<uint8_t>(v);
                } else if (recipe.Depth == 8) {
                    row[bit / 8] = static_cast<uint8_t>(v);
                } else {
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - recipe.Depth - bit % 8));
                }
            }
        }
    }
    return rows;
}

namespace detail {
inline void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

// libpng reports errors by longjmp; no C++ object with a destructor lives
// inside the frames it jumps over.
inline bool WritePngRaw(const TPngRecipe* recipe, png_bytep* rows, const png_color* palette, int paletteSize,
                        png_textp texts, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &WriteToVector, &NoFlush);
    png_set_compression_buffer_size(png, recipe->IdatSize);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, recipe->Filters);
    png_set_IHDR(png, info, recipe->Width, recipe->Height, recipe->Depth, recipe->ColorType,
                 recipe->Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (recipe->ColorType == 3) png_set_PLTE(png, info, palette, paletteSize);
    if (recipe->Gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*recipe->Gamma));
    if (recipe->Transparency) {
        png_color_16 color{};
        png_byte alpha[256];
        for (int i = 0; i < 256; ++i) alpha[i] = static_cast<png_byte>(255 - i);
        const uint16_t mask = recipe->Depth == 16 ? 0xFFFF : static_cast<uint16_t>((1u << recipe->Depth) - 1);
        color.red = static_cast<uint16_t>(0x1234 & mask);
        color.green = static_cast<uint16_t>(0xABCD & mask);
        color.blue = static_cast<uint16_t>(0x5678 & mask);
        color.gray = static_cast<uint16_t>(0x0F0F & mask);
        if (recipe->ColorType == 3) png_set_tRNS(png, info, alpha, std::min(paletteSize, 3), nullptr);
        if (recipe->ColorType == 0 || recipe->ColorType == 2) png_set_tRNS(png, info, nullptr, 0, &color);
    }
    if (recipe->Text) png_set_text(png, info, texts, 2);
    if (recipe->Ancillary) {
        png_color_16 background{};
        background.index = 0;
        png_set_bKGD(png, info, &background);
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    if (recipe->Interlace) png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace detail

// A PNG stream written by libpng; rows receive the samples written.
inline Bytes WritePng(const TPngRecipe& recipe, std::vector<Bytes>* rowsOut = nullptr) {
    std::vector<Bytes> rows = MakeRows(recipe);
    std::vector<png_bytep> rowPointers;
    for (Bytes& r : rows) rowPointers.push_back(r.data());
    std::vector<png_color> palette;
    const int paletteSize = recipe.PaletteSize > 0 ? recipe.PaletteSize : std::min(256, 1 << std::min(recipe.Depth, 8));
    for (int i = 0; i < paletteSize; ++i)
        palette.push_back(png_color{static_cast<png_byte>(i * 37 + 11), static_cast<png_byte>(255 - i * 3),
                                    static_cast<png_byte>(i * 101)});
    std::string key1 = "Title", text1 = "decoder test", key2 = "Comment", text2 = "odd sizes";
    png_text texts[2]{};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = key1.data();
    texts[0].text = text1.data();
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = key2.data();
    texts[1].text = text2.data();
    Bytes out;
    if (!detail::WritePngRaw(&recipe, rowPointers.data(), palette.data(), paletteSize, texts, &out)) return {};
    if (rowsOut != nullptr) *rowsOut = std::move(rows);
    return out;
}

// Sample c of pixel x in a packed row.
inline uint32_t Sample(const Bytes& row, uint32_t x, int c, int channels, int depth) {
    const size_t bit = (size_t{x} * channels + c) * depth;
    if (depth == 16) return (uint32_t{row[bit / 8]} << 8) | row[bit / 8 + 1];
    if (depth == 8) return row[bit / 8];
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// The gamma table of a stored gamma value, by the codec's rule.
inline std::vector<uint8_t> GammaTableFor(uint32_t stored) {
    const long double g = stored == 0 ? 0.00001L : static_cast<long double>(stored);
    const long double exponent = 1.0L / ((g / 100000.0L) * 2.2L);
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) {
        const long double base = i / 255.0L;
        const long double p = base <= 0 ? 0.0L : std::exp(exponent * std::log(base));
        table[i] = static_cast<uint8_t>(std::nearbyint(p * 255.0L));
    }
    return table;
}

// --- our bitmap ----------------------------------------------------------------------------

// The stored value of a pixel: a palette index, or blue + 256 green + 65536 red.
inline uint32_t BitmapPixel(TBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* row = bitmap.ScanLine(y);
    switch (bitmap.PixelFormat()) {
        case TPixelFormat::pf1bit: return (row[x / 8] >> (7 - x % 8)) & 1;
        case TPixelFormat::pf4bit: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
        case TPixelFormat::pf8bit: return row[x];
        case TPixelFormat::pf24bit:
            return row[3 * x] | (uint32_t{row[3 * x + 1]} << 8) | (uint32_t{row[3 * x + 2]} << 16);
        default: return 0xFFFFFFFF;
    }
}

inline std::vector<TPaletteEntry> PaletteOf(const TBitmap& bitmap) {
    const int32_t count = PaletteEntryCount(bitmap.Palette());
    std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
    if (count > 0) GetPaletteEntries(bitmap.Palette(), 0, count, entries.data());
    return entries;
}

// The type of each chunk of a stream, in order.
inline std::vector<std::string> ChunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    return types;
}

// The message of the codec's exception for a text.
// pngconv sits beside the test programs in the build tree; empty when it is not built.
inline std::string ConverterPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const auto path = self.parent_path().parent_path() / "tools" / "pngconv" / "pngconv";
    return std::filesystem::exists(path) ? path.string() : std::string();
}

// pngcheck's verdict on a file, or on a stream written to a file of its own:
// true when it finds nothing wrong.
inline bool PngcheckAcceptsFile(const std::string& path) {
    return std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}
inline bool PngcheckAccepts(const Bytes& png) {
    const pg::support::TTempDir dir("pg_pngcheck");
    const std::string file = dir.File("checked.png");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return PngcheckAcceptsFile(file);
}

inline std::string CodecMessage(const std::string& text) {
    return "Portable Graphics Network format handler error\r\n\r\n" + text;
}

}  // namespace pg::decodetest
