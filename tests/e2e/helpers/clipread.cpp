// clipread: writes the clipboard's CF_BITMAP as a BMP file, so tests can
// compare what a capture put on the clipboard.
//
// Usage: clipread.exe [-24] OUTPUT.bmp
//        clipread.exe -png OUTPUT.png
//   The bitmap is read with GetDIBits as a bottom-up 32-bit BI_RGB DIB
//   (24-bit with -24) and written with a BITMAPFILEHEADER in front. With
//   -png the bytes of the registered clipboard format "PNG" are written as
//   they are.
// Exit codes: 0 written, 2 no bitmap (no PNG) on the clipboard, 1 any other failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "clipread: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
    return 1;
}

bool OpenClipboardPatiently() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    return false;
}

}  // namespace

// The bytes of the registered "PNG" format, written to output as they are.
int WritePng(const char* output) {
    const UINT format = RegisterClipboardFormatA("PNG");
    if (format == 0) return Fail("RegisterClipboardFormat failed");
    if (!OpenClipboardPatiently()) return Fail("cannot open the clipboard");
    HANDLE data = GetClipboardData(format);
    if (!data) {
        CloseClipboard();
        std::fprintf(stderr, "clipread: no PNG on the clipboard\n");
        return 2;
    }
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (!bytes) {
        CloseClipboard();
        return Fail("GlobalLock failed");
    }
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes),
                                    static_cast<const unsigned char*>(bytes) + size);
    GlobalUnlock(data);
    CloseClipboard();
    FILE* f = std::fopen(output, "wb");
    if (!f) return Fail("cannot create the output file");
    bool ok = std::fwrite(copy.data(), 1, copy.size(), f) == copy.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return Fail("cannot write the output file");
    return 0;
}

int main(int argc, char** argv) {
    int bits = 32;
    bool png = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-24") == 0) bits = 24;
        else if (std::strcmp(argv[i], "-png") == 0) png = true;
        else output = argv[i];
    }
    if (png && output) return WritePng(output);
    if (!output) {
        std::fprintf(stderr, "usage: clipread.exe [-24] OUTPUT.bmp\n");
        return 1;
    }
    if (!OpenClipboardPatiently()) return Fail("cannot open the clipboard");
    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    if (!bitmap) {
        CloseClipboard();
        std::fprintf(stderr, "clipread: no CF_BITMAP on the clipboard\n");
        return 2;
    }
    BITMAP info = {};
    if (!GetObjectA(bitmap, sizeof info, &info)) {
        CloseClipboard();
        return Fail("GetObject failed");
    }
    const LONG width = info.bmWidth;
    const LONG height = info.bmHeight;
    const unsigned long long stride = ((static_cast<unsigned long long>(width) * bits + 31) / 32) * 4;
    const unsigned long long imageSize = stride * static_cast<unsigned long long>(height);
    if (width <= 0 || height <= 0 || imageSize > 0x40000000ULL) {
        CloseClipboard();
        std::fprintf(stderr, "clipread: unusable bitmap size %ldx%ld\n", static_cast<long>(width),
                     static_cast<long>(height));
        return 1;
    }

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as BMP files store it
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    std::vector<unsigned char> pixels(static_cast<size_t>(imageSize));
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                         reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    CloseClipboard();
    if (rows != height) return Fail("GetDIBits failed");

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + imageSize);
    header.biSizeImage = static_cast<DWORD>(imageSize);
    FILE* f = std::fopen(output, "wb");
    if (!f) return Fail("cannot create the output file");
    bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return Fail("cannot write the output file");
    return 0;
}
