// The fake desktop's screen, bitmaps and clipboard: pixel stores in heap
// memory known by their device context, a screen that shows ScreenPixel,
// device bitmaps as plain copies, and a clipboard that keeps what it is given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/PixelConvert.h"
#include "platform/fake/FakePlatform.h"

namespace pg::fake {

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class TFakePixelStore final : public TPixelStore {
public:
    TFakePixelStore(TFakePlatform& platform, uint8_t* bits, DCHandle dc)
        : platform_(platform), lifetime_(platform.Lifetime), dc_(dc) {
        bits_ = bits;
    }
    ~TFakePixelStore() override {
        if (!lifetime_.expired()) platform_.Stores.erase(dc_);
        std::free(bits_);
    }
    DCHandle DC() override { return dc_; }
    void SetColorTable(const TPaletteEntry* entries, int count) override {
        if (lifetime_.expired()) return;
        const auto it = platform_.Stores.find(dc_);
        if (it != platform_.Stores.end()) it->second.ColorTable.assign(entries, entries + (count > 0 ? count : 0));
    }

private:
    TFakePlatform& platform_;
    std::weak_ptr<int> lifetime_;
    DCHandle dc_;
};

std::unique_ptr<TPixelStore> MakeStore(TFakePlatform& platform, int32_t width, int32_t height, int bits,
                                       bool rgb565) {
    const int64_t row = DibRowBytes(width, bits);
    if (row < 0 || height < 0) return nullptr;
    const uint64_t size = static_cast<uint64_t>(row) * static_cast<uint64_t>(height);
    if (size > (uint64_t{1} << 40)) return nullptr;
    auto* memory = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : static_cast<size_t>(size), 1));
    if (memory == nullptr) return nullptr;
    const DCHandle dc = platform.NextHandle++;
    platform.Stores[dc] = TFakePlatform::TStoreInfo{memory, width, height, bits, {}, rgb565};
    return std::make_unique<TFakePixelStore>(platform, memory, dc);
}

// Writes width x height pixels into the store at (x, y), the colour of each
// taken from colorAt with the source coordinates (sourceX + i, sourceY + j),
// converted to the store's format as a copy onto a DIB would do it.
void WritePixels(const TFakePlatform::TStoreInfo& store, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceX, int32_t sourceY, const std::function<TColor(int32_t, int32_t)>& colorAt) {
    const int bits = store.BitsPerPixel;
    const int64_t stride = DibRowBytes(store.Width, bits);
    std::unique_ptr<pixel::TNearestColor> nearest;
    if (bits <= 8)
        nearest = std::make_unique<pixel::TNearestColor>(store.ColorTable.empty() ? pixel::DefaultPalette(bits)
                                                                                   : store.ColorTable);
    for (int32_t j = 0; j < height; ++j) {
        const int32_t ty = y + j, sy = sourceY + j;
        if (ty < 0 || ty >= store.Height) continue;
        uint8_t* row = store.Bits + ty * stride;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t tx = x + i, sx = sourceX + i;
            if (tx < 0 || tx >= store.Width) continue;
            const TColor c = colorAt(sx, sy);
            const auto r = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8),
                       b = static_cast<uint8_t>(c >> 16);
            switch (bits) {
                case 32:
                    row[4 * tx] = b;
                    row[4 * tx + 1] = g;
                    row[4 * tx + 2] = r;
                    row[4 * tx + 3] = 0;
                    break;
                case 24:
                    row[3 * tx] = b;
                    row[3 * tx + 1] = g;
                    row[3 * tx + 2] = r;
                    break;
                case 16: {
                    const uint32_t v = store.Rgb565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                    : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    row[2 * tx] = static_cast<uint8_t>(v);
                    row[2 * tx + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                }
                default: pixel::SetIndex(row, bits, tx, nearest->Index(r, g, b)); break;
            }
        }
    }
}

}  // namespace

int TFakePlatform::ScreenBitsPerPixel() {
    Calls.push_back("ScreenBitsPerPixel()");
    return ScreenBits;
}

DCHandle TFakePlatform::GetWindowDC(WindowHandle window) {
    Calls.push_back("GetWindowDC(" + std::to_string(window) + ")");
    return window == 0 || window == Desktop ? ScreenDC : 0;
}

int32_t TFakePlatform::ReleaseDC(WindowHandle window, DCHandle dc) {
    Calls.push_back("ReleaseDC(" + std::to_string(window) + "," + std::to_string(dc) + ")");
    return dc == ScreenDC ? 1 : 0;
}

bool TFakePlatform::BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DCHandle source,
                           int32_t sourceX, int32_t sourceY, uint32_t rop) {
    Calls.push_back("BitBlt(" + std::to_string(dest) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(source) + "," +
                    std::to_string(sourceX) + "," + std::to_string(sourceY) + "," + Hex(rop) + ")");
    const auto it = Stores.find(dest);
    if (it == Stores.end() || source != ScreenDC || rop != SRCCOPY || width < 0 || height < 0) return false;
    WritePixels(it->second, x, y, width, height, sourceX, sourceY, [this](int32_t sx, int32_t sy) {
        // What lies outside the screen copies as black.
        const bool onScreen =
            sx >= ScreenRect.Left && sx < ScreenRect.Right && sy >= ScreenRect.Top && sy < ScreenRect.Bottom;
        return onScreen ? ScreenPixel(sx, sy) : TColor{0};
    });
    return true;
}

bool TFakePlatform::PrintWindow(WindowHandle window, DCHandle dc, uint32_t flags) {
    Calls.push_back("PrintWindow(" + std::to_string(window) + "," + std::to_string(dc) + "," + Hex(flags) + ")");
    const auto it = Stores.find(dc);
    const auto w = Windows.find(window);
    if (it == Stores.end() || w == Windows.end() || !w->second.Alive) return false;
    const TFakeWindow& drawn = w->second;
    if (drawn.SelfDraw == TFakeWindow::TSelfDraw::Fails) return false;
    // The window draws its whole rectangle at (0, 0), covered parts and
    // parts off the screen included; where nothing is drawn stays black.
    const TRect& r = drawn.Rect;
    WritePixels(it->second, 0, 0, r.Right - r.Left, r.Bottom - r.Top, r.Left, r.Top,
                [this, &drawn, window](int32_t sx, int32_t sy) {
                    TColor color = 0;
                    if (drawn.SelfDraw == TFakeWindow::TSelfDraw::Own) DrawnPixel(window, sx, sy, color);
                    return color;
                });
    return true;
}

std::unique_ptr<TPixelStore> TFakePlatform::CreatePixelStore(int32_t width, int32_t height, int bitsPerPixel) {
    Calls.push_back("CreatePixelStore(" + std::to_string(width) + "," + std::to_string(height) + "," +
                    std::to_string(bitsPerPixel) + ")");
    return MakeStore(*this, width, height, bitsPerPixel, false);
}

std::unique_ptr<TPixelStore> TFakePlatform::CreatePixelStore565(int32_t width, int32_t height) {
    Calls.push_back("CreatePixelStore565(" + std::to_string(width) + "," + std::to_string(height) + ")");
    return MakeStore(*this, width, height, 16, true);
}

BitmapHandle TFakePlatform::CreateDeviceBitmap(const TPixelSource& pixels) {
    Calls.push_back("CreateDeviceBitmap(" + std::to_string(pixels.Width) + "," + std::to_string(pixels.Height) +
                    "," + std::to_string(pixels.BitsPerPixel) + ")");
    const int64_t row = DibRowBytes(pixels.Width, pixels.BitsPerPixel);
    if (pixels.Bits == nullptr || pixels.Width <= 0 || pixels.Height <= 0 || row < 0 || pixels.Stride < row)
        return 0;
    TFakeDeviceBitmap copy;
    copy.Width = pixels.Width;
    copy.Height = pixels.Height;
    copy.BitsPerPixel = pixels.BitsPerPixel;
    copy.Stride = pixels.Stride;
    copy.Bits.assign(pixels.Bits, pixels.Bits + int64_t{pixels.Stride} * pixels.Height);
    if (pixels.ColorTable != nullptr && pixels.ColorCount > 0)
        copy.ColorTable.assign(pixels.ColorTable, pixels.ColorTable + pixels.ColorCount);
    copy.Rgb565 = pixels.Rgb565;
    const BitmapHandle handle = NextHandle++;
    DeviceBitmaps.emplace(handle, std::move(copy));
    return handle;
}

bool TFakePlatform::DeleteBitmap(BitmapHandle bitmap) {
    Calls.push_back("DeleteBitmap(" + std::to_string(bitmap) + ")");
    return DeviceBitmaps.erase(bitmap) != 0;
}

bool TFakePlatform::OpenClipboard() {
    Calls.push_back("OpenClipboard()");
    if (ClipboardLocked || ClipboardOpen) return false;
    ClipboardOpen = true;
    return true;
}

bool TFakePlatform::EmptyClipboard() {
    Calls.push_back("EmptyClipboard()");
    if (!ClipboardOpen) return false;
    // The clipboard owns what it was given: bitmaps it held are freed now.
    for (const auto& [format, data] : ClipboardContents)
        if (format == CF_BITMAP) DeviceBitmaps.erase(data);
    ClipboardContents.clear();
    return true;
}

bool TFakePlatform::SetClipboardData(uint16_t format, intptr_t data) {
    Calls.push_back("SetClipboardData(" + std::to_string(format) + "," + std::to_string(data) + ")");
    if (!ClipboardOpen || FailSetClipboardData) return false;
    const auto old = ClipboardContents.find(format);
    if (old != ClipboardContents.end() && format == CF_BITMAP && old->second != data)
        DeviceBitmaps.erase(old->second);
    ClipboardContents[format] = data;
    return true;
}

bool TFakePlatform::CloseClipboard() {
    Calls.push_back("CloseClipboard()");
    if (!ClipboardOpen) return false;
    ClipboardOpen = false;
    return true;
}

}  // namespace pg::fake
