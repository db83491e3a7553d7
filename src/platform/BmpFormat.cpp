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

// A BMP stream read from the position it starts at. Sizes in the headers are
// outside input: each part is checked against the bytes the stream still
// holds before it is read or anything is allocated for it.
class TBmpSource {
public:
    explicit TBmpSource(TStream& stream)
        : stream_(stream), start_(stream.Position()), available_(int64_t{stream.Size()} - start_) {}
    // Fails with what unless the first bytes bytes from the start are there.
    void Need(int64_t bytes, const char* what) const {
        if (start_ < 0 || bytes > available_) Invalid(what);
    }
    void Read(void* buffer, int64_t bytes) { stream_.ReadBuffer(buffer, static_cast<int32_t>(bytes)); }
    void SeekFromStart(int64_t offset) { stream_.SetPosition(static_cast<int32_t>(start_ + offset)); }

private:
    TStream& stream_;
    int64_t start_;
    int64_t available_;
};

// What the headers say, as far as the reader has got.
struct TBmpInfo {
    uint32_t OffBits = 0;  // where the rows start; 0 when the writer left it out
    uint32_t InfoSize = 0;
    int64_t Width = 0;
    int64_t Height = 0;  // made positive; TopDown keeps the sign
    bool TopDown = false;
    uint32_t Bits = 0;
    uint32_t Compression = BI_RGB;
    uint32_t ColorsUsed = 0;
    uint32_t HeaderMasks[3] = {0, 0, 0};  // masks inside an info header of 52 bytes or more
    uint32_t Masks[3] = {0, 0, 0};        // the masks in use: red, green, blue
    int64_t HeaderEnd = 0;                // bytes read so far from the start
};

// The file header and the info header: the 12-byte core header or one of the
// longer ones, which share their first 40 bytes.
TBmpInfo ReadHeaders(TBmpSource& source) {
    TBmpInfo info;
    uint8_t fileHeader[kFileHeaderSize];
    source.Need(kFileHeaderSize + 4, "truncated header");
    source.Read(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid("no BM signature");
    info.OffBits = Get32(fileHeader + 10);

    uint8_t header[124] = {};
    source.Read(header, 4);
    info.InfoSize = Get32(header);
    const uint32_t size = info.InfoSize;
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        Invalid("unsupported info header");
    source.Need(kFileHeaderSize + int64_t{size}, "truncated header");
    source.Read(header + 4, size - 4);
    info.HeaderEnd = kFileHeaderSize + int64_t{size};

    if (size == 12) {
        info.Width = Get16(header + 4);
        info.Height = Get16(header + 6);
        info.Bits = Get16(header + 10);
    } else {
        info.Width = static_cast<int32_t>(Get32(header + 4));
        info.Height = static_cast<int32_t>(Get32(header + 8));
        info.Bits = Get16(header + 14);
        info.Compression = Get32(header + 16);
        info.ColorsUsed = Get32(header + 32);
        if (size >= 52) {
            for (int k = 0; k < 3; ++k) info.HeaderMasks[k] = Get32(header + 40 + 4 * k);
        }
    }
    const uint32_t bits = info.Bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Invalid("unsupported bit count");
    if (info.Compression != BI_RGB && !(info.Compression == BI_BITFIELDS && (bits == 16 || bits == 32)))
        Invalid("unsupported compression");
    if (info.Width < 0 || info.Height == INT32_MIN) Invalid("bad size");
    // A picture has pixels: other readers refuse a file without any, so it
    // is no picture to convert or show.
    if (info.Width == 0 || info.Height == 0) Invalid("the width or the height is 0");
    info.TopDown = info.Height < 0;
    if (info.TopDown) info.Height = -info.Height;
    return info;
}

// Bit-field files carry their masks in the info header or right behind it;
// plain 16- and 32-bit files have fixed ones (5-5-5 and 8-8-8).
void ReadMasks(TBmpSource& source, TBmpInfo& info) {
    uint32_t* masks = info.Masks;
    if (info.Compression == BI_BITFIELDS) {
        if (info.InfoSize >= 52) {
            std::copy(info.HeaderMasks, info.HeaderMasks + 3, masks);
            return;
        }
        uint8_t raw[12];
        source.Need(info.HeaderEnd + 12, "truncated header");
        source.Read(raw, sizeof raw);
        for (int k = 0; k < 3; ++k) masks[k] = Get32(raw + 4 * k);
        info.HeaderEnd += 12;
    } else if (info.Bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (info.Bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
}

// The colour table of an indexed file: 3-byte entries after a core header,
// 4-byte ones otherwise. Entries beyond what the depth can index are read
// past and dropped.
std::vector<TPaletteEntry> ReadColorTable(TBmpSource& source, TBmpInfo& info) {
    std::vector<TPaletteEntry> table;
    if (info.Bits > 8) return table;
    const uint32_t maxColors = 1u << info.Bits;
    if (info.ColorsUsed > 256) Invalid("colour table too large");
    const uint32_t count = info.ColorsUsed != 0 ? info.ColorsUsed : maxColors;
    const uint32_t entrySize = info.InfoSize == 12 ? 3 : 4;
    source.Need(info.HeaderEnd + int64_t{count} * entrySize, "truncated colour table");
    std::vector<uint8_t> raw(size_t{count} * entrySize);
    source.Read(raw.data(), static_cast<int64_t>(raw.size()));
    info.HeaderEnd += static_cast<int64_t>(raw.size());
    for (uint32_t i = 0; i < std::min(count, maxColors); ++i) {
        const uint8_t* e = raw.data() + size_t{i} * entrySize;
        table.push_back({e[2], e[1], e[0], 0});
    }
    return table;
}

// Where the rows are, how long each is, and how they reach the bitmap.
struct TPixelPlan {
    int64_t Offset = 0;
    int64_t RowBytes = 0;
    TLayout Layout = TLayout::Bgr24;
    bool Raw = true;  // rows copied as they are; otherwise decoded channel by channel into 24 bits
    TChannel Red, Green, Blue;
};

TPixelPlan PlanPixels(const TBmpSource& source, const TBmpInfo& info) {
    TPixelPlan plan;
    // Some writers leave the offset 0: the rows then follow the headers.
    plan.Offset = info.OffBits != 0 ? int64_t{info.OffBits} : info.HeaderEnd;
    if (plan.Offset < kFileHeaderSize + int64_t{info.InfoSize}) Invalid("bad pixel offset");
    plan.RowBytes =
        DibRowBytes(static_cast<int32_t>(std::min<int64_t>(info.Width, INT32_MAX)), static_cast<int>(info.Bits));
    if (plan.RowBytes < 0 || info.Height > INT32_MAX) Invalid("bad size");
    source.Need(plan.Offset + plan.RowBytes * info.Height, "truncated pixel data");

    const uint32_t bits = info.Bits;
    const uint32_t* masks = info.Masks;
    if (bits <= 8) {
        plan.Layout = bits == 1 ? TLayout::Indexed1 : bits == 4 ? TLayout::Indexed4 : TLayout::Indexed8;
    } else if (bits == 24) {
        plan.Layout = TLayout::Bgr24;
    } else if (bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
        plan.Layout = TLayout::Rgb555;
    } else if (bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
        plan.Layout = TLayout::Rgb565;
    } else if (bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF) {
        plan.Layout = TLayout::Bgrx32;
    } else {
        plan.Layout = TLayout::Bgr24;
        plan.Raw = false;
    }
    plan.Red = MakeChannel(masks[0]);
    plan.Green = MakeChannel(masks[1]);
    plan.Blue = MakeChannel(masks[2]);
    return plan;
}

void ReadRows(TBmpSource& source, const TBmpInfo& info, const TPixelPlan& plan, TBitmap& picture) {
    const bool hasPixels = picture.Width() > 0 && picture.Height() > 0;
    const int32_t rows = hasPixels ? picture.Height() : 0;
    std::vector<uint8_t> row(plan.Raw ? 0 : static_cast<size_t>(plan.RowBytes));
    for (int32_t i = 0; i < rows; ++i) {
        uint8_t* target = picture.ScanLine(info.TopDown ? i : picture.Height() - 1 - i);
        if (plan.Raw) {
            source.Read(target, plan.RowBytes);
            continue;
        }
        source.Read(row.data(), plan.RowBytes);
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const uint32_t v = info.Bits == 16 ? Get16(row.data() + 2 * x) : Get32(row.data() + 4 * x);
            target[3 * x] = plan.Blue.Extract(v);
            target[3 * x + 1] = plan.Green.Extract(v);
            target[3 * x + 2] = plan.Red.Extract(v);
        }
    }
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
    TBmpSource source(stream);
    TBmpInfo info = ReadHeaders(source);
    ReadMasks(source, info);
    const std::vector<TPaletteEntry> table = ReadColorTable(source, info);
    const TPixelPlan plan = PlanPixels(source, info);

    // Read into a bitmap of its own, so that a file that fails half-way
    // leaves this one as it was.
    static constexpr TPixelFormat kFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                                TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                                TPixelFormat::pf32bit};
    TBitmap picture;
    picture.format_ = kFormats[static_cast<int>(plan.Layout)];
    picture.SetSize(static_cast<int32_t>(info.Width), static_cast<int32_t>(info.Height));
    if (!table.empty()) picture.SetPalette(CreatePalette(table.data(), static_cast<int32_t>(table.size())));
    source.SeekFromStart(plan.Offset);
    ReadRows(source, info, plan, picture);
    TakeOver(picture);
}

}  // namespace pg
