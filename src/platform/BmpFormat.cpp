// BMP files: a 14-byte file header, a 40-byte info header with the bitmap's
// own bit count, the colour table (8 bits or less) and the rows bottom-up,
// each padded to 4 bytes. The reader also takes top-down files, bit-field
// files and the old 12-byte core header, and checks every size against the
// bytes the stream really holds before it allocates or reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Graphics.h"
#include "PixelConvert.h"

namespace pg {

using pixel::TLayout;

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

[[noreturn]] void Invalid(const char* why) {
    throw EInvalidGraphic(std::string("Bitmap image is not valid: ") + why);
}

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct TChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t Extract(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        const uint32_t max = (1u << bits) - 1;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

TChannel MakeChannel(uint32_t mask) {
    TChannel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1) == 0) ++c.shift;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
    if ((mask >> c.shift) != ((c.bits == 32 ? 0u : (1u << c.bits)) - 1u)) Invalid("colour masks are not contiguous");
    return c;
}

}  // namespace

void TBitmap::SaveToStream(TStream& stream) {
    const int bits = BitsPerPixel();
    const TLayout layout = pixel::LayoutOf(format_, format_ == TPixelFormat::pfDevice ? deviceBits_ : bits);
    std::vector<TPaletteEntry> table;
    if (bits <= 8) table = pixel::ColorTableOf(palette_, bits);
    // A 5-6-5 picture needs its masks, or a reader would take it for 5-5-5.
    const bool bitFields = layout == TLayout::Rgb565;
    const uint32_t extra = static_cast<uint32_t>(table.size()) * 4 + (bitFields ? 12 : 0);
    const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + extra;
    const int64_t imageSize = pixels_ != nullptr ? int64_t{stride_} * height_ : 0;
    if (imageSize + offset > UINT32_MAX) throw EInvalidGraphicOperation("Bitmap too large for a BMP file");

    std::vector<uint8_t> header(offset, 0);
    uint8_t* p = header.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(offset + imageSize));
    Put32(p + 10, offset);
    p += kFileHeaderSize;
    Put32(p, kInfoHeaderSize);
    Put32(p + 4, static_cast<uint32_t>(width_));
    Put32(p + 8, static_cast<uint32_t>(height_));  // positive: rows bottom-up
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<uint32_t>(bits));
    Put32(p + 16, bitFields ? BI_BITFIELDS : BI_RGB);
    Put32(p + 20, static_cast<uint32_t>(imageSize));
    // 24..31: resolution, left 0; 32: colours used (0 means all 2^bits).
    if (!table.empty() && table.size() < (size_t{1} << bits)) Put32(p + 32, static_cast<uint32_t>(table.size()));
    p += kInfoHeaderSize;
    if (bitFields) {
        Put32(p, 0xF800);
        Put32(p + 4, 0x07E0);
        Put32(p + 8, 0x001F);
        p += 12;
    }
    for (const TPaletteEntry& e : table) {
        p[0] = e.peBlue;
        p[1] = e.peGreen;
        p[2] = e.peRed;
        p += 4;
    }
    stream.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
    if (pixels_ == nullptr) return;
    for (int32_t r = height_ - 1; r >= 0; --r) stream.WriteBuffer(pixels_->Bits() + int64_t{r} * stride_, stride_);
}

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t available = int64_t{stream.Size()} - start;
    auto need = [&](int64_t bytes, const char* what) {
        if (start < 0 || bytes > available) Invalid(what);
    };

    uint8_t fileHeader[kFileHeaderSize];
    need(kFileHeaderSize + 4, "truncated header");
    stream.ReadBuffer(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid("no BM signature");
    const uint32_t offBits = Get32(fileHeader + 10);

    uint8_t info[124] = {};
    stream.ReadBuffer(info, 4);
    const uint32_t infoSize = Get32(info);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        Invalid("unsupported info header");
    need(kFileHeaderSize + int64_t{infoSize}, "truncated header");
    stream.ReadBuffer(info + 4, static_cast<int32_t>(infoSize - 4));

    int64_t width, height;
    uint32_t bits, compression = BI_RGB, colorsUsed = 0;
    if (infoSize == 12) {
        width = Get16(info + 4);
        height = Get16(info + 6);
        bits = Get16(info + 10);
    } else {
        width = static_cast<int32_t>(Get32(info + 4));
        height = static_cast<int32_t>(Get32(info + 8));
        bits = Get16(info + 14);
        compression = Get32(info + 16);
        colorsUsed = Get32(info + 32);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Invalid("unsupported bit count");
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32)))
        Invalid("unsupported compression");
    if (width < 0 || height == INT32_MIN) Invalid("bad size");
    const bool topDown = height < 0;
    if (topDown) height = -height;

    int64_t headerEnd = kFileHeaderSize + int64_t{infoSize};
    uint32_t masks[3] = {0, 0, 0};
    if (compression == BI_BITFIELDS) {
        if (infoSize >= 52) {
            masks[0] = Get32(info + 40);
            masks[1] = Get32(info + 44);
            masks[2] = Get32(info + 48);
        } else {
            uint8_t raw[12];
            need(headerEnd + 12, "truncated header");
            stream.ReadBuffer(raw, sizeof raw);
            masks[0] = Get32(raw);
            masks[1] = Get32(raw + 4);
            masks[2] = Get32(raw + 8);
            headerEnd += 12;
        }
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }

    std::vector<TPaletteEntry> table;
    if (bits <= 8) {
        const uint32_t maxColors = 1u << bits;
        if (colorsUsed > 256) Invalid("colour table too large");
        const uint32_t count = colorsUsed != 0 ? colorsUsed : maxColors;
        const uint32_t entrySize = infoSize == 12 ? 3 : 4;
        need(headerEnd + int64_t{count} * entrySize, "truncated colour table");
        std::vector<uint8_t> raw(size_t{count} * entrySize);
        stream.ReadBuffer(raw.data(), static_cast<int32_t>(raw.size()));
        headerEnd += static_cast<int64_t>(raw.size());
        for (uint32_t i = 0; i < std::min(count, maxColors); ++i) {
            const uint8_t* e = raw.data() + size_t{i} * entrySize;
            table.push_back({e[2], e[1], e[0], 0});
        }
    }

    // Where the rows start: the offset in the file header, or straight after
    // the headers when a writer left it 0.
    const int64_t pixelOffset = offBits != 0 ? int64_t{offBits} : headerEnd;
    if (pixelOffset < kFileHeaderSize + int64_t{infoSize}) Invalid("bad pixel offset");
    const int64_t rowBytes = DibRowBytes(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), static_cast<int>(bits));
    if (rowBytes < 0 || height > INT32_MAX) Invalid("bad size");
    need(pixelOffset + rowBytes * height, "truncated pixel data");

    TLayout layout;
    bool raw = true;
    if (bits <= 8) {
        layout = bits == 1 ? TLayout::Indexed1 : bits == 4 ? TLayout::Indexed4 : TLayout::Indexed8;
    } else if (bits == 24) {
        layout = TLayout::Bgr24;
    } else if (bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
        layout = TLayout::Rgb555;
    } else if (bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
        layout = TLayout::Rgb565;
    } else if (bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF) {
        layout = TLayout::Bgrx32;
    } else {
        layout = TLayout::Bgr24;  // any other masks: decoded channel by channel
        raw = false;
    }
    const TChannel red = MakeChannel(masks[0]), green = MakeChannel(masks[1]), blue = MakeChannel(masks[2]);

    static constexpr TPixelFormat kFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                                TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                                TPixelFormat::pf32bit};
    TBitmap picture;
    picture.format_ = kFormats[static_cast<int>(layout)];
    picture.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!table.empty()) picture.SetPalette(CreatePalette(table.data(), static_cast<int32_t>(table.size())));

    stream.SetPosition(static_cast<int32_t>(start + pixelOffset));
    std::vector<uint8_t> row(raw ? 0 : static_cast<size_t>(rowBytes));
    const int32_t rows = picture.pixels_ != nullptr ? picture.height_ : 0;
    for (int32_t i = 0; i < rows; ++i) {
        uint8_t* target = picture.ScanLine(topDown ? i : picture.height_ - 1 - i);
        if (raw) {
            stream.ReadBuffer(target, static_cast<int32_t>(rowBytes));
            continue;
        }
        stream.ReadBuffer(row.data(), static_cast<int32_t>(rowBytes));
        for (int32_t x = 0; x < picture.width_; ++x) {
            const uint32_t v = bits == 16 ? Get16(row.data() + 2 * x) : Get32(row.data() + 4 * x);
            target[3 * x] = blue.Extract(v);
            target[3 * x + 1] = green.Extract(v);
            target[3 * x + 2] = red.Extract(v);
        }
    }
    TakeOver(picture);
}

}  // namespace pg
