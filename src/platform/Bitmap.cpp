// The platform bitmap: pixel memory from the backend, sizing, pixel formats,
// palette ownership, Assign, and the bitmap's entry in the picture registry.
// BMP reading and writing live in BmpFormat.cpp.
#include <algorithm>
#include <cstring>

#include "Graphics.h"
#include "PhaseTiming.h"
#include "PixelConvert.h"
#include "SafeFile.h"

namespace pg {

using pixel::TLayout;

namespace {

// Keeps the screen's depth in the set of layouts a bitmap can have
// (1, 4, 8, 15 for 5-5-5, 16 for 5-6-5, 24, 32).
int NormalizeDeviceBits(int bits) {
    if (bits <= 1) return 1;
    if (bits <= 4) return 4;
    if (bits <= 8) return 8;
    // Depths between two layouts go up to the next one: 2 gives 4, 12 gives 16 and 30 gives 32. 15
    // must be tested before the range up to 16, or a 5-5-5 screen would be taken for 5-6-5.
    if (bits == 15) return 15;
    if (bits <= 16) return 16;
    if (bits <= 24) return 24;
    return 32;
}

// A 5-5-5 pixel fills a 16-bit word, so 15 tells the layouts apart while row sizes are reckoned
// with 16.
int StoreBits(int deviceBits) { return deviceBits == 15 ? 16 : deviceBits; }

// The most pixel memory one bitmap may have: what a Windows DIB section can
// hold. Every backend gets the same limit from here, so a size that fails on
// Windows fails the same way on the fake desktop in the tests.
constexpr int64_t kMaxPixelBytes = INT32_MAX;

std::unique_ptr<TPixelStore> NewStore(int32_t width, int32_t height, TLayout layout) {
    // A bitmap with an empty side has no pixel memory: null is a regular result here, and the
    // other methods test pixels_ for it.
    if (width == 0 || height == 0) return nullptr;
    const int64_t row = DibRowBytes(width, pixel::BitsOf(layout));
    // Dividing the limit by the row size avoids a product that could overflow. At 32 bits and a
    // width of 30000 a row has 120000 bytes, so 17895 rows pass and 17896 throw.
    if (row <= 0 || height < 0 || int64_t{height} > kMaxPixelBytes / row)
        throw EOutOfMemory("Out of system resources");
    std::unique_ptr<TPixelStore> store = Platform().CreatePixelStore(width, height, layout);
    if (store == nullptr || store->Bits() == nullptr) throw EOutOfMemory("Out of system resources");
    return store;
}

std::unique_ptr<TGraphic> CreateBitmap() { return std::make_unique<TBitmap>(); }

// The bitmap serves the "BMP" extension from start-up on.
struct TBitmapFormatRegistration {
    // ClassInfo is defined further down; only its address is handed over here, and the same
    // address takes the entry out again.
    TBitmapFormatRegistration() { TPicture::RegisterFileFormat("BMP", "Bitmaps", &TBitmap::ClassInfo); }
    ~TBitmapFormatRegistration() { TPicture::UnregisterGraphicClass(&TBitmap::ClassInfo); }
};
const TBitmapFormatRegistration g_bitmapFormatRegistration;

}  // namespace

// Called by the picture registry so that linking the registry links this
// file, and with it the registration above.
void LinkBitmapFormat() {}

const TGraphicClassInfo TBitmap::ClassInfo{"TBitmap", &CreateBitmap};

// --- graphic ----------------------------------------------------------------

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

std::string TGraphic::SaveToFile(const std::string& fileName, TExistingFile existing) {
    // A save that fails half-way must not cost the user the file it was to replace.
    std::string written = WriteFileReplacing(fileName, [this](TStream& stream) { SaveToStream(stream); }, existing);
    PG_PHASE("file written");
    return written;
}

void TGraphic::Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message) {
    if (OnProgress) OnProgress(*this, stage, percentDone, redrawNow, rect, message);
}

// The canvas borrows the device context of the current pixel store, so a handle fetched before a
// resize or a conversion must be fetched again afterwards. An empty bitmap gives 0.
DCHandle TCanvas::Handle() { return owner_.pixels_ != nullptr ? owner_.pixels_->DC() : 0; }

// --- bitmap -----------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    // The bitmap owns the palette in palette_, wherever it came from, and deletes it here or when
    // another one replaces it.
    if (palette_ != 0) DeletePalette(palette_);
}

int BitsPerPixelOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pf32bit:
        case TPixelFormat::pfCustom: return 32;
        // The device format has no depth of its own and yields 0; BitsPerPixel settles it from
        // deviceBits_ or the screen.
        case TPixelFormat::pfDevice: break;
    }
    return 0;
}

int TBitmap::BitsPerPixel() const {
    if (format_ != TPixelFormat::pfDevice) return BitsPerPixelOf(format_);
    // While deviceBits_ is 0 the screen is asked at each call, so the answer can change until the
    // bitmap is first sized.
    return StoreBits(deviceBits_ != 0 ? deviceBits_ : NormalizeDeviceBits(Platform().ScreenBitsPerPixel()));
}

// On a fresh bitmap the first of the two setters allocates nothing, as the other side is still 0;
// the second one brings the pixel memory.
void TBitmap::SetWidth(int32_t value) { SetSize(value, height_); }
void TBitmap::SetHeight(int32_t value) { SetSize(width_, value); }

void TBitmap::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
    if (width == width_ && height == height_) return;
    // A device bitmap takes the screen's depth when it is first sized.
    if (format_ == TPixelFormat::pfDevice && deviceBits_ == 0 && (width != 0 || height != 0))
        deviceBits_ = NormalizeDeviceBits(Platform().ScreenBitsPerPixel());
    Reallocate(width, height, BitsPerPixel());
}

// New pixel memory of the current layout; the part of the old picture that
// still fits is kept at the top left.
void TBitmap::Reallocate(int32_t width, int32_t height, int bitsPerPixel) {
    // The layout of a device bitmap comes from deviceBits_, because bitsPerPixel is 16 for both
    // 5-5-5 and 5-6-5.
    const TLayout layout = pixel::LayoutOf(format_, format_ == TPixelFormat::pfDevice ? deviceBits_ : bitsPerPixel);
    // NewStore throws before any member has changed, so a size that cannot be had leaves the old
    // picture as it was.
    std::unique_ptr<TPixelStore> store = NewStore(width, height, layout);
    const int32_t stride = static_cast<int32_t>(std::max<int64_t>(DibRowBytes(width, bitsPerPixel), 0));
    if (store != nullptr && pixels_ != nullptr) {
        const int32_t rows = std::min(height, height_);
        const int64_t bits = int64_t{std::min(width, width_)} * bitsPerPixel;
        const size_t whole = static_cast<size_t>(bits / 8);
        // Keeps the high bits of a last byte that is only partly used. For 13 pixels of 1 bit, one
        // byte is copied whole and 5 bits remain: 0xFF00 shifted right by 5 is 0x7F8, whose low
        // byte 0xF8 keeps the five leftmost pixels.
        const auto partialMask = static_cast<uint8_t>(0xFF00 >> (bits % 8));
        for (int32_t r = 0; r < rows; ++r) {
            // Old and new rows can differ in length, so each side steps by its own stride.
            const uint8_t* from = pixels_->Bits() + int64_t{r} * stride_;
            uint8_t* to = store->Bits() + int64_t{r} * stride;
            std::memcpy(to, from, whole);
            // Pixels beyond the new width in a shared last byte are cleared.
            if (bits % 8 != 0) to[whole] = static_cast<uint8_t>(from[whole] & partialMask);
        }
    }
    pixels_ = std::move(store);
    width_ = width;
    height_ = height;
    stride_ = stride;
    // The colour table belongs to the store, so a new store needs it set again from the palette.
    ApplyColorTable();
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
    if (value == TPixelFormat::pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
    if (value == format_) return;
    // Stays 0 for a device bitmap without pixels, which leaves the choice of depth to SetSize.
    int deviceBits = 0;
    if (value == TPixelFormat::pfDevice && pixels_ != nullptr)
        deviceBits = NormalizeDeviceBits(Platform().ScreenBitsPerPixel());
    ConvertTo(value, deviceBits);
}

void TBitmap::ConvertTo(TPixelFormat format, int deviceBits) {
    const int oldBits = BitsPerPixel();
    const TLayout from = pixel::LayoutOf(format_, format_ == TPixelFormat::pfDevice ? deviceBits_ : oldBits);
    const TPixelFormat oldFormat = format_;
    const int oldDeviceBits = deviceBits_;
    // The new format goes in first because BitsPerPixel reads the members; everything that
    // describes the old pixels was therefore read above.
    format_ = format;
    deviceBits_ = format == TPixelFormat::pfDevice ? deviceBits : 0;
    if (pixels_ == nullptr) {
        // Nothing to convert yet: the format is taken when the bitmap is sized.
        stride_ = static_cast<int32_t>(std::max<int64_t>(DibRowBytes(width_, BitsPerPixel()), 0));
        return;
    }
    const int newBits = BitsPerPixel();
    const TLayout to = pixel::LayoutOf(format_, format_ == TPixelFormat::pfDevice ? deviceBits_ : newBits);
    // With equal layouts the stored bytes already fit the new format, so only the colour table is
    // set again.
    if (from == to) {
        ApplyColorTable();
        return;
    }
    try {
        std::vector<TPaletteEntry> sourceTable;
        if (pixel::IsIndexed(from)) sourceTable = pixel::ColorTableOf(palette_, pixel::BitsOf(from));
        std::vector<TPaletteEntry> targetTable;
        // Set only where palette_ is 0, so the handle created at the end never overwrites one that
        // is still owned.
        bool givePalette = false;
        if (pixel::IsIndexed(to)) {
            if (palette_ != 0) {
                // A palette the bitmap already has decides the target colours and is kept.
                targetTable = pixel::ColorTableOf(palette_, pixel::BitsOf(to));
            } else if (pixel::IsIndexed(from) && pixel::BitsOf(from) < pixel::BitsOf(to)) {
                // Indices are copied; the colours they showed become the palette.
                targetTable = sourceTable;
                givePalette = true;
            } else {
                // Reached without a palette when the source is not indexed or has no fewer bits
                // than the target, as from 24 to 8 or from 8 to 4: its colours cannot simply be
                // carried over as the new table.
                targetTable = pixel::DefaultPalette(pixel::BitsOf(to));
                givePalette = true;
            }
        }
        // The converter reads the old store while it writes the new one, so both must exist until
        // the last row is done.
        std::unique_ptr<TPixelStore> store = NewStore(width_, height_, to);
        const int32_t stride = static_cast<int32_t>(DibRowBytes(width_, newBits));
        pixel::TRowConverter converter(from, to, sourceTable, targetTable, width_);
        for (int32_t r = 0; r < height_; ++r)
            converter.Run(pixels_->Bits() + int64_t{r} * stride_, store->Bits() + int64_t{r} * stride);
        pixels_ = std::move(store);
        stride_ = stride;
        if (givePalette) palette_ = CreatePalette(targetTable.data(), static_cast<int32_t>(targetTable.size()));
    } catch (...) {
        // When NewStore throws, for instance, pixels_ still holds the old layout, and format and
        // depth must go back together to describe it.
        format_ = oldFormat;
        deviceBits_ = oldDeviceBits;
        throw;
    }
    ApplyColorTable();
}

void TBitmap::SetPalette(PaletteHandle value) {
    // Setting the handle already held must end here: going on would delete the very palette that
    // is to be kept. Any other handle passes into the bitmap's ownership, and 0 leaves it without
    // a palette.
    if (value == palette_) return;
    if (palette_ != 0) DeletePalette(palette_);
    palette_ = value;
    ApplyColorTable();
}

void TBitmap::ApplyColorTable() {
    if (pixels_ == nullptr) return;
    const int bits = BitsPerPixel();
    // Above 8 bits the pixels hold colours, not indices, so there is no table to set.
    if (bits > 8) return;
    const std::vector<TPaletteEntry> table = pixel::ColorTableOf(palette_, bits);
    pixels_->SetColorTable(table.data(), static_cast<int>(table.size()));
}

uint8_t* TBitmap::ScanLine(int32_t row) {
    // The test of pixels_ is needed besides the range: a bitmap of width 0 and height 10 has rows
    // by count but no memory. The pointer returned holds only until the store is replaced.
    if (row < 0 || row >= height_ || pixels_ == nullptr)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return pixels_->Bits() + int64_t{row} * stride_;
}

const uint8_t* TBitmap::ScanLine(int32_t row) const {
    if (row < 0 || row >= height_ || pixels_ == nullptr)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return pixels_->Bits() + int64_t{row} * stride_;
}

void TBitmap::Assign(const TGraphic& source) {
    const auto* other = dynamic_cast<const TBitmap*>(&source);
    if (other == nullptr)
        throw EInvalidGraphicOperation(std::string("Cannot assign a ") + source.ClassType()->ClassName + " to a " +
                                       ClassType()->ClassName + ".");
    if (other == this) return;
    const int bits = other->BitsPerPixel();
    // Pixels and palette are copied into locals first; this bitmap changes only once both copies
    // are made, so a throw on the way leaves its picture alone.
    std::unique_ptr<TPixelStore> store;
    if (other->pixels_ != nullptr) {
        store = NewStore(other->width_, other->height_,
                         pixel::LayoutOf(other->format_,
                                         other->format_ == TPixelFormat::pfDevice ? other->deviceBits_ : bits));
        // One copy covers all rows, since the new store has the same width and depth and therefore
        // the same stride.
        std::memcpy(store->Bits(), other->pixels_->Bits(),
                    static_cast<size_t>(int64_t{other->stride_} * other->height_));
    }
    PaletteHandle palette = 0;
    // The palette is duplicated, not shared, because each bitmap deletes its own.
    if (other->palette_ != 0) {
        const std::vector<TPaletteEntry> entries = pixel::PaletteEntriesOf(other->palette_);
        palette = CreatePalette(entries.data(), static_cast<int32_t>(entries.size()));
    }
    pixels_ = std::move(store);
    width_ = other->width_;
    height_ = other->height_;
    format_ = other->format_;
    deviceBits_ = other->deviceBits_;
    stride_ = other->stride_;
    transparent_ = other->transparent_;
    transparentColor_ = other->transparentColor_;
    if (palette_ != 0) DeletePalette(palette_);
    palette_ = palette;
    ApplyColorTable();
}

// Moves the picture without copying a pixel and leaves other empty but with its format. The two
// must be different bitmaps. This bitmap's own transparency settings stay as they are.
void TBitmap::TakeOver(TBitmap& other) {
    pixels_ = std::move(other.pixels_);
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    deviceBits_ = other.deviceBits_;
    stride_ = other.stride_;
    if (palette_ != 0) DeletePalette(palette_);
    palette_ = other.palette_;
    // Ownership has passed on: without this, the destructor of other would delete the palette now
    // used here.
    other.palette_ = 0;
    other.width_ = other.height_ = other.stride_ = 0;
    ApplyColorTable();
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, BitmapHandle& data, PaletteHandle& palette) {
    const int bits = BitsPerPixel();
    // Must live until CreateDeviceBitmap returns, as source only points into it.
    std::vector<TPaletteEntry> table;
    if (bits <= 8) table = pixel::ColorTableOf(palette_, bits);
    TPixelSource source;
    source.Width = width_;
    source.Height = height_;
    source.Layout = pixel::LayoutOf(format_, format_ == TPixelFormat::pfDevice ? deviceBits_ : bits);
    source.Stride = stride_;
    source.Bits = pixels_ != nullptr ? pixels_->Bits() : nullptr;
    source.ColorTable = table.empty() ? nullptr : table.data();
    source.ColorCount = static_cast<int>(table.size());
    // A bitmap without pixels gives 0 here as well, and so ends in the same exception as a failed
    // copy.
    const BitmapHandle copy = source.Bits != nullptr ? Platform().CreateDeviceBitmap(source) : 0;
    if (copy == 0) throw EOutOfMemory("Out of system resources");
    PaletteHandle paletteCopy = 0;
    if (palette_ != 0) {
        const std::vector<TPaletteEntry> entries = pixel::PaletteEntriesOf(palette_);
        paletteCopy = CreatePalette(entries.data(), static_cast<int32_t>(entries.size()));
    }
    // The results are written last, so a throw above leaves the caller's variables untouched. Both
    // handles are copies separate from this bitmap, and palette is 0 when it has none.
    format = CF_BITMAP;
    data = copy;
    palette = paletteCopy;
}

}  // namespace pg
