// Shared by the end-to-end capture tests: PNG files read back with libpng,
// areas of a picture compared with a colour, winhost's window rectangles and
// frameless windows whose every pixel is known.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WineHarness.h"

namespace pg::e2e {

// Pixels as 0xRRGGBB, row 0 at the top.
struct TImage {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

inline bool DecodePng(const std::string& file, TImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) {
        error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        error = png.message;
        return false;
    }
    image.Width = static_cast<int>(png.width);
    image.Height = static_cast<int>(png.height);
    image.Pixels.resize(rgb.size() / 3);
    for (size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return true;
}

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The rectangle winhost reports for window k ("state k" ... rect=L,T,R,B).
inline bool WindowRect(TWinHost& host, int k, TRect& rect) {
    const std::string state = host.Command("state " + std::to_string(k));
    const size_t at = state.find("rect=");
    return at != std::string::npos &&
           std::sscanf(state.c_str() + at, "rect=%d,%d,%d,%d", &rect.Left, &rect.Top, &rect.Right, &rect.Bottom) == 4;
}

inline std::string Hex(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", c);
    return text;
}

// Counts the pixels of an area that differ from the expected colour.
inline int Mismatches(const TImage& image, int left, int top, int right, int bottom, uint32_t color,
                      std::string& first) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (image.At(x, y) != color && count++ == 0)
                first = "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + Hex(image.At(x, y)) +
                        " want " + Hex(color);
    return count;
}

#define EXPECT_AREA(image, l, t, r, b, color)                                      \
    do {                                                                           \
        std::string pgFirst;                                                       \
        EXPECT_EQ(Mismatches(image, l, t, r, b, color, pgFirst), 0) << pgFirst;    \
    } while (0)

// A frameless window, so that the window rectangle is all client area and
// every pixel of the capture is known.
inline TWindowSpec Popup(const std::string& title, int x, int y, int w, int h, uint32_t color) {
    TWindowSpec spec = TWindowSpec::Titled(title);
    spec.Popup = true;
    spec.X = x;
    spec.Y = y;
    spec.Width = w;
    spec.Height = h;
    spec.Color = color;
    return spec;
}

}  // namespace pg::e2e
