// The header, end, palette, transparency, gamma and text chunks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PNGImage/PNGImage.h"

namespace pg {

namespace {

template <class T>
std::unique_ptr<TChunk> CreateChunk(TChunkList& owner) {
    return std::make_unique<T>(owner);
}

int32_t BodySize(const TChunk& chunk) { return const_cast<TMemoryStream&>(chunk.Data()).Size(); }

// Grows a body to at least size bytes, the new bytes zero.
void EnsureBody(TMemoryStream& body, int32_t size) {
    const int32_t old = body.Size();
    if (old >= size) return;
    body.SetSize(size);
    std::memset(body.Memory() + old, 0, static_cast<size_t>(size - old));
}

uint32_t BodyUInt32(const TChunk& chunk, int32_t offset) {
    const int32_t size = BodySize(chunk);
    const uint8_t* p = chunk.Data().Memory();
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) value = (value << 8) | (offset + i < size ? p[offset + i] : 0u);
    return value;
}

void SetBodyUInt32(TMemoryStream& body, int32_t offset, uint32_t value) {
    EnsureBody(body, offset + 4);
    uint8_t* p = body.Memory() + offset;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// The most memory the decoder asks for, the bitmap and its two row buffers
// together: the platform's streams and bitmaps address their bytes with
// 32-bit signed offsets.
constexpr int64_t kMaxBitmapBytes = INT32_MAX;

// The depths the PNG standard allows for each colour type: grey samples of
// 1 to 16 bits, palette indices of 1 to 8, and 8 or 16 bits for the types
// with more than one sample per pixel.
bool IsAllowedBitDepth(uint8_t depth, TColorType colorType) {
    switch (colorType) {
        case TColorType::Grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case TColorType::Palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case TColorType::RGB:
        case TColorType::GreyAlpha:
        case TColorType::RGBAlpha: return depth == 8 || depth == 16;
    }
    return false;
}

// The bitmap keeps at most 8 bits a sample and no alpha: grey and palette
// images become palette bitmaps (2-bit samples widened to 4 bits), colour
// images 24-bit ones.
TPixelFormat DecodedFormatOf(TColorType colorType, uint8_t depth) {
    switch (colorType) {
        case TColorType::Grey:
        case TColorType::Palette:
        case TColorType::GreyAlpha:
            if (depth == 1) return TPixelFormat::pf1bit;
            return depth <= 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit;
        case TColorType::RGB:
        case TColorType::RGBAlpha: break;
    }
    return TPixelFormat::pf24bit;
}

// One more than the highest palette index that the pixels of an indexed
// bitmap of depth bits use.
int32_t IndicesUsed(const TPNGImage& image, uint8_t depth) {
    const int32_t top = (1 << depth) - 1;
    const int64_t width = image.Width();
    int32_t highest = 0;
    for (int32_t y = 0; y < image.Height() && highest < top; ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int64_t bit = 0; bit < width * depth; bit += depth)
            highest = std::max(highest, (row[bit / 8] >> (8 - depth - bit % 8)) & top);
    }
    return image.Height() > 0 && width > 0 ? highest + 1 : 0;
}

}  // namespace

bool IsKnownColorType(uint8_t value) {
    switch (static_cast<TColorType>(value)) {
        case TColorType::Grey:
        case TColorType::RGB:
        case TColorType::Palette:
        case TColorType::GreyAlpha:
        case TColorType::RGBAlpha: return true;
    }
    return false;
}

TPNGFormat WrittenFormatOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf4bit:
        case TPixelFormat::pf8bit: return {TColorType::Palette, static_cast<uint8_t>(BitsPerPixelOf(format))};
        default: return {TColorType::RGB, 8};
    }
}

// The IDAT class reference lives here with the other registered classes; its
// encoder and decoder have files of their own.
const TChunkClassInfo TChunkIDAT::ClassInfo{"TChunkIDAT", &CreateChunk<TChunkIDAT>};

// --- header -----------------------------------------------------------------------

const TChunkClassInfo TChunkIHDR::ClassInfo{"TChunkIHDR", &CreateChunk<TChunkIHDR>};

TChunkIHDR::TChunkIHDR(TChunkList& owner) : TChunk(owner, &ClassInfo) {
    // Thirteen zero bytes; every path sets all fields before the header is written.
    EnsureBody(Data(), 13);
}

uint32_t TChunkIHDR::Width() const { return BodyUInt32(*this, 0); }
uint32_t TChunkIHDR::Height() const { return BodyUInt32(*this, 4); }

void TChunkIHDR::SetWidth(uint32_t value) {
    SetBodyUInt32(Data(), 0, value);
    if (int64_t{value} != Image().Width()) {
        if (value > static_cast<uint32_t>(INT32_MAX)) RaisePNGError(PNGRowTooLargeText);
        Image().SetWidth(static_cast<int32_t>(value));
    }
}

void TChunkIHDR::SetHeight(uint32_t value) {
    SetBodyUInt32(Data(), 4, value);
    if (int64_t{value} != Image().Height()) {
        if (value > static_cast<uint32_t>(INT32_MAX)) RaisePNGError(PNGRowTooLargeText);
        Image().SetHeight(static_cast<int32_t>(value));
    }
}

// The five one-byte fields follow width and height in the body.
uint8_t TChunkIHDR::HeaderByte(int32_t field) const {
    if (field < hfBitDepth || field > hfInterlace || 8 + field >= BodySize(*this)) return 0;
    return Data().Memory()[8 + field];
}

void TChunkIHDR::SetHeaderByte(int32_t field, uint8_t value) {
    if (field < hfBitDepth || field > hfInterlace) return;
    EnsureBody(Data(), 13);
    Data().Memory()[8 + field] = value;
}

// The rules run in the order in which their errors win: the decoder's tests
// expect an unknown colour type to be reported before a bad depth, the
// methods before the sizes, and a row that cannot be addressed before a
// bitmap that is too large. A new rule goes where its error should stand in
// that order. Every rule comes before the decoder makes the bitmap.
TPNGLayout TChunkIHDR::CheckedLayout() const {
    const uint8_t colorType = HeaderByte(hfColorType);
    const uint8_t depth = HeaderByte(hfBitDepth);
    if (!IsKnownColorType(colorType)) RaisePNGError(PNGUnknownColorType);
    if (!IsAllowedBitDepth(depth, static_cast<TColorType>(colorType))) RaisePNGError(PNGInvalidBitDepthText);
    // Deflate and the five row filters are the only methods there are; data
    // of another method would be read as if it were theirs.
    if (HeaderByte(hfCompression) != 0) RaisePNGError(PNGUnknownCompressionText);
    if (HeaderByte(hfFilterMethod) != 0) RaisePNGError(PNGUnknownFilterMethodText);
    if (HeaderByte(hfInterlace) > 1) RaisePNGError(PNGUnknownInterlace);
    // A PNG image has at least one pixel; a header without any would only
    // make the decoder walk rows of nothing.
    if (Width() == 0 || Height() == 0) RaisePNGError(PNGEmptyImageText);

    TPNGLayout layout;
    layout.Width = Width();
    layout.Height = Height();
    layout.ColorType = static_cast<TColorType>(colorType);
    layout.BitDepth = depth;
    layout.Interlace = HeaderByte(hfInterlace);
    layout.PixelBytes = PixelBytesFor(depth, colorType);
    layout.BitmapFormat = DecodedFormatOf(layout.ColorType, depth);

    // A row and its filter-type byte share one buffer with an int32_t size.
    const int64_t rowBytes = RowBytesFor(layout.Width, depth, colorType);
    if (layout.Width > uint32_t{INT32_MAX} || rowBytes + 1 > INT32_MAX) RaisePNGError(PNGRowTooLargeText);
    layout.RowBytes = static_cast<int32_t>(rowBytes);

    // The bitmap of the image, in the format the decoder gives it, must be
    // addressable as one block, and with the two row buffers of the decoder
    // it must stay within that bound too.
    if (layout.Height > uint32_t{INT32_MAX}) RaisePNGError(PNGBitmapTooLargeText);
    const int64_t bits = BitsPerPixelOf(layout.BitmapFormat);
    const int64_t stride = ((int64_t{layout.Width} * bits + 31) / 32) * 4;
    const int64_t height = layout.Height;
    const int64_t rowBuffers = 2 * (rowBytes + 1);
    if (stride > INT32_MAX || stride > (kMaxBitmapBytes - rowBuffers) / height) RaisePNGError(PNGBitmapTooLargeText);

    // The image's own limit, last: raising it helps only an image that fits.
    const uint64_t limit = Image().MaxPixels();
    if (uint64_t{layout.Width} * layout.Height > limit)
        RaisePNGError(std::string(PNGTooManyPixelsText) + " " + std::to_string(limit) + ".");
    return layout;
}

void TChunkIHDR::SaveToStream(TStream& stream) {
    TPNGImage& image = Image();
    SetHeaderByte(hfCompression, 0);
    SetHeaderByte(hfFilterMethod, 0);
    SetHeaderByte(hfInterlace, image.Interlacing() ? 1 : 0);
    SetWidth(static_cast<uint32_t>(image.Width()));
    SetHeight(static_cast<uint32_t>(image.Height()));
    const TPNGFormat written = WrittenFormatOf(image.PixelFormat());
    // The encoder reads the bitmap's rows as they are, so a colour bitmap is
    // first brought to the 24 bits a pixel that it writes; a 32-bit one (the
    // screen's own layout) is read as it is, its workers dropping the fourth
    // byte as they bring each row into PNG order, rather than converted in a
    // pass of its own.
    if (written.ColorType == TColorType::RGB && image.PixelFormat() != TPixelFormat::pf32bit)
        image.SetPixelFormat(TPixelFormat::pf24bit);
    SetHeaderByte(hfColorType, static_cast<uint8_t>(written.ColorType));
    SetHeaderByte(hfBitDepth, written.BitDepth);
    TChunk::SaveToStream(stream);
}

// --- end ----------------------------------------------------------------------------

const TChunkClassInfo TChunkIEND::ClassInfo{"TChunkIEND", &CreateChunk<TChunkIEND>};

// --- palette ------------------------------------------------------------------------

const TChunkClassInfo TChunkPLTE::ClassInfo{"TChunkPLTE", &CreateChunk<TChunkPLTE>};

TChunkPLTE::~TChunkPLTE() {
    try {
        ReleasePalette();
    } catch (...) {
        // A destructor never throws; the palette stays with the image then.
    }
}

// The palette that BuildPalette returns is handed to the image's Palette,
// which owns and frees it from then on. The chunk only remembers it so that
// it can take it away from the image again; it never frees it itself, so a
// palette the image already dropped (and freed) is never freed twice.
void TChunkPLTE::ReleasePalette() {
    const PaletteHandle handle = paletteHandle_;
    paletteHandle_ = 0;
    if (handle != 0 && Image().Palette() == handle) Image().SetPalette(0);
}

void TChunkPLTE::SaveToStream(TStream& stream) {
    Data().Clear();
    TPNGImage& image = Image();
    const PaletteHandle palette = image.Palette();
    if (palette == 0) return;

    // At most 256 entries, and for a palette image no more than its bit depth
    // can index, but as many as its pixels use: a pixel whose index has no
    // entry makes the whole file invalid, so the missing entries are written
    // black.
    int32_t count = std::min(PaletteEntryCount(palette), 256);
    int32_t used = 0;
    TChunkIHDR& header = Header();
    if (header.IsColorType(TColorType::Palette)) {
        const uint8_t depth = header.HeaderByte(hfBitDepth);
        if (depth >= 1 && depth <= 8) {
            count = std::min(count, 1 << depth);
            if (count < 1 << depth) used = IndicesUsed(image, depth);
        }
    }

    TPaletteEntry entries[256] = {};
    if (count > 0) count = GetPaletteEntries(palette, 0, count, entries);
    count = std::max(count, used);
    if (count <= 0) return;

    const TChunkGAMA* gamma = GammaChunk();
    uint8_t body[768];
    for (int32_t i = 0; i < count; ++i) {
        uint8_t r = entries[i].peRed, g = entries[i].peGreen, b = entries[i].peBlue;
        if (gamma != nullptr) {
            r = gamma->InverseGammaTable[r];
            g = gamma->InverseGammaTable[g];
            b = gamma->InverseGammaTable[b];
        }
        body[3 * i] = r;
        body[3 * i + 1] = g;
        body[3 * i + 2] = b;
    }
    Data().WriteBuffer(body, 3 * count);
    TChunk::SaveToStream(stream);
}

PaletteHandle TChunkPLTE::BuildPalette() {
    ReleasePalette();
    const int32_t size = Data().Size();
    // More than 256 entries is no palette a bitmap can use.
    if (size % 3 != 0 || size > 768) RaisePNGError(PNGInvalidPalette);
    int32_t count = size / 3;

    TPaletteEntry entries[256] = {};
    const uint8_t* body = Data().Memory();
    const TChunkGAMA* gamma = GammaChunk();
    for (int32_t i = 0; i < count; ++i) {
        uint8_t r = body[3 * i], g = body[3 * i + 1], b = body[3 * i + 2];
        if (gamma != nullptr) {
            r = gamma->GammaTable[r];
            g = gamma->GammaTable[g];
            b = gamma->GammaTable[b];
        }
        entries[i] = TPaletteEntry{r, g, b, 0};
    }
    // Two-bit samples are shown as the 4-bit values 0, 5, 10 and 15, which
    // land on copies of the first four entries, however long the palette is
    // (its later entries cannot be indexed by two bits).
    if (Header().HeaderByte(hfBitDepth) == 2) {
        count = 16;
        for (int32_t k = 4; k < 16; ++k) entries[k] = entries[k % 4];
    }
    paletteHandle_ = CreatePalette(entries, count);
    return paletteHandle_;
}

// --- transparency -------------------------------------------------------------------

const TChunkClassInfo TChunkTRNS::ClassInfo{"TChunkTRNS", &CreateChunk<TChunkTRNS>};

void TChunkTRNS::SaveToStream(TStream& stream) {
    Data().Clear();
    if (!Header().IsColorType(TColorType::RGB)) return;
    const TColor color = Image().TransparentColor();
    const uint8_t body[6] = {0, static_cast<uint8_t>(color), 0, static_cast<uint8_t>(color >> 8),
                             0, static_cast<uint8_t>(color >> 16)};
    Data().WriteBuffer(body, 6);
    TChunk::SaveToStream(stream);
}

TColor TChunkTRNS::StoredColor() const {
    const TChunkIHDR& header = Header();
    if (!header.IsColorType(TColorType::RGB)) RaisePNGError(PNGNotRGBTransparency);
    if (BodySize(*this) < 6) RaisePNGError(PNGIncompleteTransparencyText);
    const uint8_t* body = Data().Memory();
    const int32_t offset = header.HeaderByte(hfBitDepth) == 16 ? 0 : 1;
    return RGB(body[offset], body[2 + offset], body[4 + offset]);
}

// --- gamma --------------------------------------------------------------------------

const TChunkClassInfo TChunkGAMA::ClassInfo{"TChunkGAMA", &CreateChunk<TChunkGAMA>};

TChunkGAMA::TChunkGAMA(TChunkList& owner) : TChunk(owner, &ClassInfo) { SetGamma(1); }

uint32_t TChunkGAMA::Gamma() const { return BodyUInt32(*this, 0); }

void TChunkGAMA::SetGamma(uint32_t value) { SetBodyUInt32(Data(), 0, value); }

bool TChunkGAMA::Applies() const {
    if (BodySize(*this) != 4 || Gamma() == 0) return false;
    const TChunkList& chunks = Owner();
    if (chunks.IndexOfType(ChunkName("sRGB")) >= 0 || chunks.IndexOfType(ChunkName("iCCP")) >= 0) return false;
    // A list without image data (one being put together) has none for the
    // gamma to come after.
    const int32_t imageData = chunks.IndexOfClass(&TChunkIDAT::ClassInfo);
    return imageData < 0 || Index() < imageData;
}

void TChunkGAMA::SaveToStream(TStream& stream) {
    if (Applies()) TChunk::SaveToStream(stream);
}

long double Power(long double base, long double exponent) {
    if (base <= 0) return 0;
    return std::exp(exponent * std::log(base));
}

void TChunkGAMA::AfterLoad() {
    const uint32_t stored = Gamma();
    const long double g = stored == 0 ? 0.00001L : static_cast<long double>(stored);
    const long double exponent = 1.0L / ((g / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        const long double p = Power(static_cast<long double>(i) / 255.0L, exponent);
        // Nearest integer, ties to even (the default rounding mode).
        long double v = std::nearbyint(p * 255.0L);
        v = std::clamp(v, 0.0L, 255.0L);
        const auto value = static_cast<uint8_t>(v);
        GammaTable[i] = value;
        InverseGammaTable[value] = static_cast<uint8_t>(i);
    }
}

void TChunkGAMA::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (source.ClassType() == &ClassInfo) {
        const auto& gamma = static_cast<const TChunkGAMA&>(source);
        std::memcpy(GammaTable, gamma.GammaTable, sizeof GammaTable);
        std::memcpy(InverseGammaTable, gamma.InverseGammaTable, sizeof InverseGammaTable);
    }
}

// --- text ---------------------------------------------------------------------------

const TChunkClassInfo TChunkTEXT::ClassInfo{"TChunkTEXT", &CreateChunk<TChunkTEXT>};

TChunkTEXT::TChunkTEXT(TChunkList& owner) : TChunk(owner, &ClassInfo) {
    SetChunkType(ChunkName("tEXt"));
    EnsureBody(Data(), 2);
}

}  // namespace pg
