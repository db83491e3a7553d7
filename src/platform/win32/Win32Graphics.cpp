// The Windows backend's screen, bitmaps and clipboard. A bitmap's pixel
// memory is a top-down DIB section selected into a memory device context,
// so a BitBlt from the screen lands straight in the bitmap's rows.
// The platform headers come first: windows.h defines macros with the names
// of some of their constants.
#include "platform/System.h"
#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <cstring>

namespace pg::win32 {

namespace {

// A BITMAPINFO with room for a full colour table or the three bit-field masks.
struct TDibInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
};

void Describe(TDibInfo& info, int32_t width, int32_t height, TPixelLayout layout) {
    std::memset(&info, 0, sizeof info);
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = width;
    info.Header.biHeight = -height;  // top-down: row 0 first in memory
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(BitsOf(layout));
    info.Header.biCompression = BI_RGB;
    if (layout == TPixelLayout::Rgb565) {
        info.Header.biCompression = BI_BITFIELDS;
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(info.Colors, masks, sizeof masks);
    }
}

void CopyColors(RGBQUAD* target, const TPaletteEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        target[i].rgbRed = entries[i].peRed;
        target[i].rgbGreen = entries[i].peGreen;
        target[i].rgbBlue = entries[i].peBlue;
        target[i].rgbReserved = 0;
    }
}

class TDibSectionStore final : public TPixelStore {
public:
    TDibSectionStore(HBITMAP bitmap, HANDLE section, void* bits) : bitmap_(bitmap), section_(section) {
        bits_ = static_cast<uint8_t*>(bits);
    }
    ~TDibSectionStore() override {
        if (dc_ != nullptr) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        DeleteObject(bitmap_);
        // The section is ours to close, and only once the bitmap is gone.
        CloseHandle(section_);
    }
    TDibSectionStore(const TDibSectionStore&) = delete;
    TDibSectionStore& operator=(const TDibSectionStore&) = delete;

    DCHandle DC() override {
        if (dc_ == nullptr) {
            dc_ = CreateCompatibleDC(nullptr);
            if (dc_ == nullptr) return 0;
            previous_ = SelectObject(dc_, bitmap_);
        }
        return reinterpret_cast<DCHandle>(dc_);
    }

    void SetColorTable(const TPaletteEntry* entries, int count) override {
        if (count <= 0 || entries == nullptr || DC() == 0) return;
        RGBQUAD colors[256];
        count = count > 256 ? 256 : count;
        CopyColors(colors, entries, count);
        SetDIBColorTable(dc_, 0, static_cast<UINT>(count), colors);
    }

private:
    HBITMAP bitmap_;
    HANDLE section_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace

std::unique_ptr<TPixelStore> TWin32Platform::CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) {
    const int64_t row = DibRowBytes(width, BitsOf(layout));
    if (row <= 0 || height <= 0) return nullptr;
    TDibInfo info;
    Describe(info, width, height, layout);
    // The pixels live in a section of the paging file, whose pages start out
    // as zeros: the picture is black without a pass over its memory, and a
    // page is first touched by whatever draws into it.
    const auto size = static_cast<uint64_t>(row) * static_cast<uint64_t>(height);
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    if (section == nullptr) return nullptr;
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &memory,
                                      section, 0);
    if (bitmap == nullptr || memory == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        CloseHandle(section);
        return nullptr;
    }
    return std::make_unique<TDibSectionStore>(bitmap, section, memory);
}

namespace {

const char kClipboardOwnerClass[] = "PixgrabClipboardOwner";

}  // namespace

int TWin32Platform::ScreenBitsPerPixel() {
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return 32;
    const int bits = ::GetDeviceCaps(screen, BITSPIXEL) * ::GetDeviceCaps(screen, PLANES);
    ::ReleaseDC(nullptr, screen);
    return bits > 0 ? bits : 32;
}

DCHandle TWin32Platform::GetWindowDC(WindowHandle window) {
    return reinterpret_cast<DCHandle>(::GetWindowDC(reinterpret_cast<HWND>(window)));
}

int32_t TWin32Platform::ReleaseDC(WindowHandle window, DCHandle dc) {
    return ::ReleaseDC(reinterpret_cast<HWND>(window), reinterpret_cast<HDC>(dc));
}

bool TWin32Platform::BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DCHandle source,
                            int32_t sourceX, int32_t sourceY, uint32_t rop) {
    if (!::BitBlt(reinterpret_cast<HDC>(dest), x, y, width, height, reinterpret_cast<HDC>(source), sourceX, sourceY,
                  rop))
        return false;
    // GDI may hold the call in this thread's batch; the bitmap's memory is
    // read straight after, possibly by another thread, so it is done now.
    ::GdiFlush();
    return true;
}

BitmapHandle TWin32Platform::CreateDeviceBitmap(const TPixelSource& pixels) {
    if (pixels.Bits == nullptr || pixels.Width <= 0 || pixels.Height <= 0 ||
        pixels.Stride != DibRowBytes(pixels.Width, BitsOf(pixels.Layout)))
        return 0;
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return 0;
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, pixels.Width, pixels.Height);
    if (bitmap != nullptr) {
        TDibInfo info;
        Describe(info, pixels.Width, pixels.Height, pixels.Layout);
        if (BitsOf(pixels.Layout) <= 8 && pixels.ColorTable != nullptr && pixels.ColorCount > 0) {
            const int count = pixels.ColorCount > 256 ? 256 : pixels.ColorCount;
            CopyColors(info.Colors, pixels.ColorTable, count);
            info.Header.biClrUsed = static_cast<DWORD>(count);
        }
        if (::SetDIBits(screen, bitmap, 0, static_cast<UINT>(pixels.Height), pixels.Bits,
                        reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == 0) {
            ::DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    ::ReleaseDC(nullptr, screen);
    return reinterpret_cast<BitmapHandle>(bitmap);
}

bool TWin32Platform::DeleteBitmap(BitmapHandle bitmap) {
    return bitmap != 0 && ::DeleteObject(reinterpret_cast<HBITMAP>(bitmap)) != 0;
}

// The clipboard is opened with a window of this process: opened without
// one, EmptyClipboard leaves the clipboard without an owner and Windows then
// refuses SetClipboardData. A message-only window is enough for that.
bool TWin32Platform::OpenClipboard() {
    if (clipboardOwner_ == 0) {
        HINSTANCE instance = ::GetModuleHandleA(nullptr);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcA;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClipboardOwnerClass;
        WNDCLASSA existing{};
        if (!::GetClassInfoA(instance, kClipboardOwnerClass, &existing) && ::RegisterClassA(&windowClass) == 0)
            return false;
        HWND owner = ::CreateWindowExA(0, kClipboardOwnerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                       nullptr);
        if (owner == nullptr) return false;
        clipboardOwner_ = reinterpret_cast<intptr_t>(owner);
    }
    return ::OpenClipboard(reinterpret_cast<HWND>(clipboardOwner_)) != 0;
}

bool TWin32Platform::EmptyClipboard() { return ::EmptyClipboard() != 0; }

bool TWin32Platform::SetClipboardData(uint16_t format, intptr_t data) {
    return ::SetClipboardData(format, reinterpret_cast<HANDLE>(data)) != nullptr;
}

bool TWin32Platform::CloseClipboard() { return ::CloseClipboard() != 0; }

bool TWin32Platform::SetClipboardBytes(const char* formatName, const uint8_t* data, size_t size) {
    // Registered once per session; the same name gives the same number in every program.
    const UINT format = ::RegisterClipboardFormatA(formatName);
    if (format == 0 || size == 0) return false;
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) return false;
    void* bytes = ::GlobalLock(memory);
    if (bytes == nullptr) {
        ::GlobalFree(memory);
        return false;
    }
    std::memcpy(bytes, data, size);
    ::GlobalUnlock(memory);
    // Once the clipboard has taken the memory it is the clipboard's to free.
    if (::SetClipboardData(format, memory) != nullptr) return true;
    ::GlobalFree(memory);
    return false;
}

void TWin32Platform::DestroyClipboardOwner() {
    if (clipboardOwner_ == 0) return;
    ::DestroyWindow(reinterpret_cast<HWND>(clipboardOwner_));
    clipboardOwner_ = 0;
}

// --- the mouse cursor ---

bool TWin32Platform::GetCursorInfo(TCursorInfo& info) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    if (!::GetCursorInfo(&cursor)) return false;
    info.Showing = (cursor.flags & CURSOR_SHOWING) != 0;
    info.Cursor = reinterpret_cast<CursorHandle>(cursor.hCursor);
    info.X = cursor.ptScreenPos.x;
    info.Y = cursor.ptScreenPos.y;
    return true;
}

bool TWin32Platform::GetIconInfo(CursorHandle cursor, TCursorShape& shape) {
    ICONINFO icon{};
    if (!::GetIconInfo(reinterpret_cast<HICON>(cursor), &icon)) return false;
    // The call hands out copies of the cursor's bitmaps, which give its size:
    // a colour cursor's colour bitmap, or a monochrome cursor's mask, which
    // holds its two masks one above the other.
    BITMAP bitmap{};
    const HBITMAP sized = icon.hbmColor != nullptr ? icon.hbmColor : icon.hbmMask;
    const bool known = sized != nullptr && ::GetObjectA(sized, sizeof bitmap, &bitmap) != 0;
    if (icon.hbmMask != nullptr) ::DeleteObject(icon.hbmMask);
    if (icon.hbmColor != nullptr) ::DeleteObject(icon.hbmColor);
    if (!known) return false;
    shape.HotspotX = static_cast<int32_t>(icon.xHotspot);
    shape.HotspotY = static_cast<int32_t>(icon.yHotspot);
    shape.Width = bitmap.bmWidth;
    shape.Height = icon.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
    return true;
}

bool TWin32Platform::DrawIconEx(DCHandle dc, int32_t x, int32_t y, CursorHandle cursor, int32_t width,
                                int32_t height) {
    const bool drawn = ::DrawIconEx(reinterpret_cast<HDC>(dc), x, y, reinterpret_cast<HICON>(cursor), width, height,
                                    0, nullptr, DI_NORMAL) != FALSE;
    // GDI may hold the drawing in this thread's batch; the pixels are read next.
    ::GdiFlush();
    return drawn;
}

CursorHandle TWin32Platform::LoadStandardArrow() {
    return reinterpret_cast<CursorHandle>(::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

}  // namespace pg::win32
