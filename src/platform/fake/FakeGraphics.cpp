// The fake desktop's screen, bitmaps and clipboard: pixel stores in heap
// memory known by their device context, a screen that shows ScreenPixel,
// device bitmaps as plain copies, and a clipboard that keeps what it is given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/PixelConvert.h"
#include "platform/fake/FakePlatform.h"

namespace pg::fake {

namespace {

// Writes lower-case digits without padding, so 255 becomes "0xff". The longest result,
// "0xffffffff", takes 11 bytes with its terminator and fits the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Owns the pixel memory, while the entry in the platform's Stores holds a bare pointer to the same
// bytes under the same device context. BitBlt, PrintWindow and DrawIconEx reach the pixels through
// that entry. platform_ may be used only while lifetime_ has not expired, since a store can
// outlive the platform that made it.
class TFakePixelStore final : public TPixelStore {
public:
    // bits must come from malloc or calloc, because the destructor gives it to free.
    TFakePixelStore(TFakePlatform& platform, uint8_t* bits, DCHandle dc)
        : platform_(platform), lifetime_(platform.Lifetime), dc_(dc) {
        bits_ = bits;
    }
    ~TFakePixelStore() override {
        // The entry goes before the memory does, so no lookup by device context can find freed
        // pixels. With the platform gone there is no map left to clean, but the memory is still
        // released.
        if (!lifetime_.expired()) platform_.Stores.erase(dc_);
        std::free(bits_);
    }
    DCHandle DC() override { return dc_; }
    void SetColorTable(const TPaletteEntry* entries, int count) override {
        if (lifetime_.expired()) return;
        const auto it = platform_.Stores.find(dc_);
        // A count of zero or less leaves the table empty, which makes WritePixels fall back to the
        // default palette for indexed layouts. Pixels already stored keep their indexes; the new
        // table only steers later conversions.
        if (it != platform_.Stores.end()) it->second.ColorTable.assign(entries, entries + (count > 0 ? count : 0));
    }

private:
    TFakePlatform& platform_;
    std::weak_ptr<int> lifetime_;
    DCHandle dc_;
};

const char* LayoutName(TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::Indexed1: return "Indexed1";
        case TPixelLayout::Indexed4: return "Indexed4";
        case TPixelLayout::Indexed8: return "Indexed8";
        case TPixelLayout::Rgb555: return "Rgb555";
        case TPixelLayout::Rgb565: return "Rgb565";
        case TPixelLayout::Bgr24: return "Bgr24";
        case TPixelLayout::Bgrx32: return "Bgrx32";
    }
    return "?";
}

// Copies count pixels of a row in the store's layout from one row to another
// (both positions in pixels; indexed rows may share bytes between pixels).
void CopyPixels(const uint8_t* from, int32_t fromX, uint8_t* to, int32_t toX, int32_t count, int bits) {
    // Pixels smaller than a byte can sit at different bit positions in the two rows, so they are
    // moved one at a time by index instead of as bytes.
    if (bits < 8) {
        for (int32_t i = 0; i < count; ++i) pixel::SetIndex(to, bits, toX + i, pixel::GetIndex(from, bits, fromX + i));
        return;
    }
    const int bytes = bits / 8;
    // Positions are widened to 64 bits before they become byte offsets: pixel 10 of a 24-bit row
    // starts at byte 30. The two rows must not overlap, as memcpy requires.
    std::memcpy(to + int64_t{toX} * bytes, from + int64_t{fromX} * bytes, static_cast<size_t>(count) * bytes);
}

// Writes width x height pixels into the store at (x, y), the colour of each
// taken from colorAt with the source coordinates (sourceX + i, sourceY + j).
// The colours go through the same row conversion a bitmap uses, into the
// store's own layout, as a copy onto a DIB would convert them.
void WritePixels(const TFakePlatform::TStoreInfo& store, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceX, int32_t sourceY, const std::function<TColor(int32_t, int32_t)>& colorAt) {
    // The part of the rectangle that lands inside the bitmap.
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t{x} + width, store.Width);
    // Also catches a zero or negative width, so the buffers below are sized from a positive span.
    // With x = -5, width = 20 and a store 10 wide, left is 0, right is min(15, 10) = 10 and the
    // span is 10.
    if (left >= right) return;
    const auto span = static_cast<int32_t>(right - left);
    const int bits = BitsOf(store.Layout);
    // Has to be the same row size that CreatePixelStore allocated with, or rows would land at
    // wrong offsets.
    const int64_t stride = DibRowBytes(store.Width, bits);
    const std::vector<TPaletteEntry>& table =
        bits <= 8 && store.ColorTable.empty() ? pixel::DefaultPalette(bits) : store.ColorTable;
    pixel::TRowConverter converter(TPixelLayout::Bgrx32, store.Layout, {}, table, span);
    std::vector<uint8_t> colourRow(static_cast<size_t>(span) * 4);
    // Holds just the visible span, starting at pixel 0; CopyPixels then shifts it to its column in
    // the store.
    std::vector<uint8_t> converted(static_cast<size_t>(DibRowBytes(span, bits)));
    for (int32_t j = 0; j < height; ++j) {
        const int32_t ty = y + j, sy = sourceY + j;
        // Rows outside the store are skipped, not renumbered, so source and target stay in step:
        // with y = -2 the first row written is j = 2, which puts source row sourceY + 2 into store
        // row 0.
        if (ty < 0 || ty >= store.Height) continue;
        for (int32_t i = 0; i < span; ++i) {
            // left - x is the number of columns cut off on the left. With x = -5 the first visible
            // pixel takes its colour from sourceX + 5.
            const TColor c = colorAt(static_cast<int32_t>(sourceX + (left - x) + i), sy);
            uint8_t* p = &colourRow[static_cast<size_t>(i) * 4];
            // A TColor has red in its lowest byte, while a Bgrx32 pixel starts with blue:
            // 0x0000FF, pure red, is stored as 0, 0, 255, 0.
            p[0] = static_cast<uint8_t>(c >> 16);  // blue
            p[1] = static_cast<uint8_t>(c >> 8);   // green
            p[2] = static_cast<uint8_t>(c);        // red
            p[3] = 0;
        }
        converter.Run(colourRow.data(), converted.data());
        CopyPixels(converted.data(), 0, store.Bits + ty * stride, static_cast<int32_t>(left), span, bits);
    }
}

}  // namespace

int TFakePlatform::ScreenBitsPerPixel() {
    Log("ScreenBitsPerPixel()");
    return ScreenBits;
}

DCHandle TFakePlatform::GetWindowDC(WindowHandle window) {
    Log("GetWindowDC(" + std::to_string(window) + ")");
    // Window 0 and the desktop share the one screen context; other windows get 0, the failure
    // value.
    return window == 0 || window == Desktop ? ScreenDC : 0;
}

int32_t TFakePlatform::ReleaseDC(WindowHandle window, DCHandle dc) {
    Log("ReleaseDC(" + std::to_string(window) + "," + std::to_string(dc) + ")");
    // The window is only logged. No count of contexts is kept, so releasing the screen context
    // twice succeeds twice.
    return dc == ScreenDC ? 1 : 0;
}

bool TFakePlatform::BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DCHandle source,
                           int32_t sourceX, int32_t sourceY, uint32_t rop) {
    Log("BitBlt(" + std::to_string(dest) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(source) + "," +
                    std::to_string(sourceX) + "," + std::to_string(sourceY) + "," + Hex(rop) + ")");
    const auto it = Stores.find(dest);
    // Copies go only from the screen into a pixel store, and only as a plain SRCCOPY. A negative
    // size is refused, while a zero size passes and writes nothing.
    if (it == Stores.end() || source != ScreenDC || rop != SRCCOPY || width < 0 || height < 0) return false;
    if (ScreenUnavailable) return false;
    // Monitors and bounds are fetched once here because the colour callback below runs for each
    // visible pixel.
    const std::vector<TRect> monitors = MonitorList();
    const TRect all = VirtualScreen();
    // Right and bottom edges are exclusive: a monitor from 0 to 1920 contains 1919 but not 1920,
    // so a neighbour starting at 1920 shares no column with it.
    const auto inside = [](const TRect& r, int32_t px, int32_t py) {
        return px >= r.Left && px < r.Right && py >= r.Top && py < r.Bottom;
    };
    // The screen's colour at a point: black between monitors, as the screen
    // context gives it there, and undefined outside the virtual screen.
    WritePixels(it->second, x, y, width, height, sourceX, sourceY, [&](int32_t sx, int32_t sy) -> TColor {
        // Tested before the monitors, so that the black at the end is left for points inside the
        // virtual screen that no monitor covers.
        if (!inside(all, sx, sy)) return UndefinedColor;
        for (const TRect& m : monitors)
            if (inside(m, sx, sy)) return ScreenPixel(sx, sy);
        return 0;
    });
    return true;
}

bool TFakePlatform::PrintWindow(WindowHandle window, DCHandle dc, uint32_t flags) {
    Log("PrintWindow(" + std::to_string(window) + "," + std::to_string(dc) + "," + Hex(flags) + ")");
    const auto it = Stores.find(dc);
    const auto w = Windows.find(window);
    if (it == Stores.end() || w == Windows.end() || !w->second.Alive) return false;
    const TFakeWindow& drawn = w->second;
    WaitForThread(LastCall(), drawn);  // the window draws on its own thread
    // Checked after the wait, so a window that fails to draw still goes through WaitForThread
    // first.
    if (drawn.SelfDraw == TFakeWindow::TSelfDraw::Fails) return false;
    // The window draws its whole rectangle at (0, 0), covered parts and
    // parts off the screen included; where nothing is drawn stays black.
    const TRect& r = drawn.Rect;
    // Source coordinates are screen coordinates: for a window at (100, 50), store pixel (0, 0)
    // asks for the colour at (100, 50). Anything beyond the store's size is clipped by
    // WritePixels.
    WritePixels(it->second, 0, 0, r.Right - r.Left, r.Bottom - r.Top, r.Left, r.Top,
                [this, &drawn, window](int32_t sx, int32_t sy) {
                    TColor color = 0;
                    // A window that neither fails nor draws its own content yields a black
                    // picture, and the call still reports success.
                    if (drawn.SelfDraw == TFakeWindow::TSelfDraw::Own) DrawnPixel(window, sx, sy, color);
                    return color;
                });
    return true;
}

std::unique_ptr<TPixelStore> TFakePlatform::CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) {
    Log("CreatePixelStore(" + std::to_string(width) + "," + std::to_string(height) + "," +
                    LayoutName(layout) + ")");
    const int64_t row = DibRowBytes(width, BitsOf(layout));
    if (row < 0 || height < 0) return nullptr;
    const size_t size = static_cast<size_t>(row) * static_cast<size_t>(height);
    // The pixels start as zeros. An empty bitmap still gets one byte, so a null pointer here means
    // only that memory ran out.
    auto* memory = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (memory == nullptr) return nullptr;
    // Stores and device bitmaps draw from the same counter, so a context and a bitmap do not get
    // the same number from it.
    const DCHandle dc = NextHandle++;
    Stores[dc] = TStoreInfo{memory, width, height, layout, {}};
    return std::make_unique<TFakePixelStore>(*this, memory, dc);
}

BitmapHandle TFakePlatform::CreateDeviceBitmap(const TPixelSource& pixels) {
    const int bits = BitsOf(pixels.Layout);
    Log("CreateDeviceBitmap(" + std::to_string(pixels.Width) + "," + std::to_string(pixels.Height) +
                    "," + std::to_string(bits) + ")");
    const int64_t row = DibRowBytes(pixels.Width, bits);
    // A stride shorter than a row, which includes a negative one, is refused, since the copy below
    // reads Stride bytes for each row.
    if (pixels.Bits == nullptr || pixels.Width <= 0 || pixels.Height <= 0 || row < 0 || pixels.Stride < row)
        return 0;
    TFakeDeviceBitmap copy;
    copy.Width = pixels.Width;
    copy.Height = pixels.Height;
    copy.BitsPerPixel = bits;
    copy.Stride = pixels.Stride;
    // Takes the rows with their padding, so the bitmap no longer depends on the caller's memory
    // once this returns.
    copy.Bits.assign(pixels.Bits, pixels.Bits + int64_t{pixels.Stride} * pixels.Height);
    if (pixels.ColorTable != nullptr && pixels.ColorCount > 0)
        copy.ColorTable.assign(pixels.ColorTable, pixels.ColorTable + pixels.ColorCount);
    copy.Layout = pixels.Layout;
    const BitmapHandle handle = NextHandle++;
    DeviceBitmaps.emplace(handle, std::move(copy));
    return handle;
}

bool TFakePlatform::DeleteBitmap(BitmapHandle bitmap) {
    Log("DeleteBitmap(" + std::to_string(bitmap) + ")");
    return DeviceBitmaps.erase(bitmap) != 0;
}

bool TFakePlatform::OpenClipboard() {
    Log("OpenClipboard()");
    // Each refused attempt uses up one: with a value of 2, two calls fail and the third goes on to
    // the checks below.
    if (ClipboardBusyAttempts > 0) {
        --ClipboardBusyAttempts;
        return false;
    }
    if (ClipboardLocked || ClipboardOpen) return false;
    ClipboardOpen = true;
    return true;
}

bool TFakePlatform::EmptyClipboard() {
    Log("EmptyClipboard()");
    if (!ClipboardOpen) return false;
    // The clipboard owns what it was given: bitmaps it held are freed now.
    for (const auto& [format, data] : ClipboardContents)
        if (format == CF_BITMAP) DeviceBitmaps.erase(data);
    // Must follow the loop above, which needs the handles in this map to find the bitmaps to free.
    ClipboardContents.clear();
    ClipboardNamed.clear();
    return true;
}

bool TFakePlatform::SetClipboardData(uint16_t format, intptr_t data) {
    Log("SetClipboardData(" + std::to_string(format) + "," + std::to_string(data) + ")");
    if (!ClipboardOpen || FailSetClipboardData) return false;
    const auto old = ClipboardContents.find(format);
    // Replacing a bitmap frees the earlier one. Setting the same handle again must not, or the
    // clipboard would hold a bitmap that has just been deleted.
    if (old != ClipboardContents.end() && format == CF_BITMAP && old->second != data)
        DeviceBitmaps.erase(old->second);
    ClipboardContents[format] = data;
    return true;
}

bool TFakePlatform::SetClipboardBytes(const char* formatName, const uint8_t* data, size_t size) {
    Log(std::string("SetClipboardBytes(") + formatName + "," + std::to_string(size) + ")");
    if (!ClipboardOpen || FailSetClipboardBytes) return false;
    // Copies the bytes, replacing earlier ones of the same name; the caller keeps its buffer.
    ClipboardNamed[formatName].assign(data, data + size);
    return true;
}

bool TFakePlatform::CloseClipboard() {
    Log("CloseClipboard()");
    if (!ClipboardOpen) return false;
    // Only the open state ends; the contents stay until EmptyClipboard or a later set replaces
    // them.
    ClipboardOpen = false;
    return true;
}

// --- the mouse cursor ---

bool TFakePlatform::GetCursorInfo(TCursorInfo& info) {
    Log("GetCursorInfo()");
    info = Cursor;
    return true;
}

bool TFakePlatform::GetIconInfo(CursorHandle cursor, TCursorShape& shape) {
    Log("GetIconInfo(" + std::to_string(cursor) + ")");
    const auto it = Cursors.find(cursor);
    // An unknown cursor leaves shape untouched.
    if (it == Cursors.end()) return false;
    shape = TCursorShape{it->second.HotspotX, it->second.HotspotY, it->second.Width, it->second.Height};
    return true;
}

bool TFakePlatform::DrawIconEx(DCHandle dc, int32_t x, int32_t y, CursorHandle cursor, int32_t width, int32_t height) {
    Log("DrawIconEx(" + std::to_string(dc) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(cursor) + "," + std::to_string(width) + "," + std::to_string(height) + ")");
    const auto store = Stores.find(dc);
    const auto it = Cursors.find(cursor);
    if (store == Stores.end() || it == Cursors.end()) return false;
    // The image is one colour, so stretching it is filling the size asked for.
    const TColor color = it->second.Color;
    // The source position is irrelevant to a single colour, hence the zeros. Parts beyond the
    // store are clipped: x = -4 with width 32 fills at most 28 columns.
    WritePixels(store->second, x, y, width, height, 0, 0, [color](int32_t, int32_t) { return color; });
    return true;
}

CursorHandle TFakePlatform::LoadStandardArrow() {
    Log("LoadStandardArrow()");
    return kStandardArrow;
}

}  // namespace pg::fake
