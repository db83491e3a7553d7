// Deterministic 24-bit test pictures for the codec benchmarks: a flat desktop
// screenshot, a desktop over a photo-like wallpaper, and a photo-like image.
// Pixels are blue, green, red, rows top-down, 3 bytes per pixel, no padding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace pg::bench {

// Paints synthetic pictures from fixed seeds into a plain pixel buffer. MakeImage allocates the
// buffer, FillRect or DrawPhoto lays the background, and DrawDesktopWindows then paints windows,
// icons and the taskbar over it, so later calls cover earlier ones. One BenchRandom is passed by
// reference through all the desktop drawing, so adding, removing or reordering a single draw
// changes everything painted after it, and with it the sizes the benchmarks report. BenchPicture
// keeps finished pictures for reuse, and FillBitmap hands one to the platform bitmap.
struct BenchImage {
    std::string Name;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;  // blue, green, red
    // No bounds check: y must lie in 0 to Height - 1. The pointer goes stale once Pixels is
    // resized.
    uint8_t* Row(int32_t y) { return Pixels.data() + size_t(y) * size_t(Width) * 3; }
};

class BenchRandom {
public:
    explicit BenchRandom(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Both ends are included: Range(3, 6) takes Next() % 4 and gives 3 to 6. hi must not be below
    // lo; hi = lo - 1 would divide by zero.
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t state_;
};

// x1 and y1 are exclusive. The colour arguments come as red, green, blue, although the bytes are
// stored the other way round.
inline void FillRect(BenchImage& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g,
                     uint8_t b) {
    // Callers may pass rectangles that stick out of the picture; only this clipping keeps the
    // writes inside Pixels.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.Width);
    y1 = std::min(y1, img.Height);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = img.Row(y) + size_t(x0) * 3;
        for (int32_t x = x0; x < x1; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

// Lines of glyph-like dark marks, as text in a window.
inline void DrawText(BenchImage& img, BenchRandom& rnd, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // A line is 11 pixels high and starts every 16. The title text's box is 14 high, so it gets
    // one line: 11 < 14, but 16 + 11 is not.
    for (int32_t y = y0; y + 11 < y1; y += 16) {
        int32_t x = x0 + rnd.Range(0, 12);
        // Each line ends at 40 to 100 percent of the box width, for a ragged right edge. The last
        // glyph only has to start before end, so it can run up to 5 pixels past it.
        const int32_t end = x0 + (x1 - x0) * rnd.Range(40, 100) / 100;
        while (x < end) {
            const int32_t word = rnd.Range(2, 9);
            for (int32_t k = 0; k < word && x < end; ++k) {
                const int32_t w = rnd.Range(3, 6);
                const int32_t top = y + rnd.Range(0, 3);
                // A glyph: a few strokes, not a solid block.
                FillRect(img, x, top, x + 1, y + 11, 30, 30, 30);
                if (w > 3) FillRect(img, x + 1, top, x + w - 1, top + 1, 30, 30, 30);
                if (rnd.Next() & 1) FillRect(img, x + 1, y + 10, x + w - 1, y + 11, 30, 30, 30);
                if (rnd.Next() & 1) FillRect(img, x + w - 1, top + 2, x + w, y + 11, 60, 60, 60);
                x += w + 1;
            }
            // Added to the one-pixel gap after the last glyph, so words stand 5 to 8 pixels apart.
            x += rnd.Range(4, 7);
        }
    }
}

inline void DrawWindow(BenchImage& img, BenchRandom& rnd, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Filled whole and first: the bars and the client area then cover all but a one-pixel ring.
    FillRect(img, x0 - 1, y0 - 1, x1 + 1, y1 + 1, 100, 100, 100);                 // border
    FillRect(img, x0, y0, x1, y0 + 30, 0, 84, 166);                               // title bar
    FillRect(img, x0 + 8, y0 + 8, x0 + 22, y0 + 22, 250, 200, 40);                // icon
    FillRect(img, x1 - 40, y0 + 6, x1 - 8, y0 + 24, 196, 43, 28);                 // close box
    DrawText(img, rnd, x0 + 30, y0 + 10, x1 - 60, y0 + 24);                       // title text
    FillRect(img, x0, y0 + 30, x1, y0 + 56, 240, 240, 240);                       // menu bar
    DrawText(img, rnd, x0 + 8, y0 + 36, x1 - 8, y0 + 52);
    FillRect(img, x0, y0 + 56, x1, y1, 255, 255, 255);                            // client area
    DrawText(img, rnd, x0 + 12, y0 + 66, x1 - 12, y1 - 8);
}

inline void DrawTaskbar(BenchImage& img, BenchRandom& rnd) {
    const int32_t top = img.Height - 40;
    FillRect(img, 0, top, img.Width, img.Height, 32, 32, 40);
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t x = 60 + i * 170;
        FillRect(img, x, top + 4, x + 160, img.Height - 4, 60, 60, 72);
        DrawText(img, rnd, x + 30, top + 14, x + 150, img.Height - 6);
    }
    DrawText(img, rnd, img.Width - 120, top + 14, img.Width - 8, img.Height - 6);
}

// Smooth structure at several scales plus fine grain, like a photograph.
inline void DrawPhoto(BenchImage& img, uint64_t seed) {
    BenchRandom rnd(seed);
    std::vector<float> lattice[3][3];
    const int cells[3] = {6, 24, 96};
    for (int c = 0; c < 3; ++c)
        for (int o = 0; o < 3; ++o) {
            // Interpolation reads the points ix and ix + 1. As u stays below 1, ix is normally at
            // most n - 1; the extra point covers a product u * n that rounds up to n.
            lattice[c][o].resize(size_t(cells[o] + 2) * size_t(cells[o] + 2));
            for (float& v : lattice[c][o]) v = float(rnd.Next() % 1000) / 1000.0f;
        }
    auto noise = [&](int c, int o, float u, float v) {
        const int n = cells[o];
        const float fx = u * n, fy = v * n;
        const int ix = int(fx), iy = int(fy);
        const float tx = fx - ix, ty = fy - iy;
        // Smoothstep weights flatten the slope at cell borders, so no creases show along the
        // lattice. For tx = 0.25, sx = 0.0625 * 2.5 = 0.15625.
        const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        const auto& L = lattice[c][o];
        auto at = [&](int x, int y) { return L[size_t(y) * size_t(n + 2) + size_t(x)]; };
        const float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
        const float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
        return a + (b - a) * sy;
    };
    // Grain has its own generator, so its pattern does not depend on how many lattice values were
    // drawn.
    BenchRandom grain(seed ^ 0xABCDEF);
    for (int32_t y = 0; y < img.Height; ++y) {
        uint8_t* p = img.Row(y);
        const float v = float(y) / float(img.Height);
        for (int32_t x = 0; x < img.Width; ++x, p += 3) {
            const float u = float(x) / float(img.Width);
            const uint32_t g = grain.Next();
            for (int c = 0; c < 3; ++c) {
                float value = 0.55f * noise(c, 0, u, v) + 0.3f * noise(c, 1, u, v) + 0.15f * noise(c, 2, u, v);
                // One draw serves three channels, 3 bits from a separate byte each, giving -3 to
                // 4. The cast to int comes before the subtraction, which would wrap in unsigned
                // arithmetic. The sum stays between -3 and 224, so the clamp matters at the dark
                // end, before the cast to a byte.
                value = value * 200.0f + 20.0f * v + float(int((g >> (8 * c)) & 7) - 3);
                p[2 - c] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }
}

inline BenchImage MakeImage(const std::string& name, int32_t width, int32_t height) {
    BenchImage img;
    img.Name = name;
    img.Width = width;
    img.Height = height;
    img.Pixels.assign(size_t(width) * size_t(height) * 3, 0);
    return img;
}

inline void DrawDesktopWindows(BenchImage& img, BenchRandom& rnd) {
    // The coordinates suit the default 1920x1080. The second window overlaps the first, and the
    // third overlaps the second.
    DrawWindow(img, rnd, 120, 90, 1020, 760);
    DrawWindow(img, rnd, 700, 300, 1650, 980);
    DrawWindow(img, rnd, 1300, 60, 1860, 520);
    // Desktop icons down the left edge.
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t y = 20 + i * 100;
        FillRect(img, 20, y, 68, y + 48, uint8_t(rnd.Range(60, 250)), uint8_t(rnd.Range(60, 250)),
                 uint8_t(rnd.Range(60, 250)));
        DrawText(img, rnd, 10, y + 54, 80, y + 70);
    }
    DrawTaskbar(img, rnd);
}

// A desktop in flat colours: plain background, windows with text, a taskbar.
inline BenchImage FlatDesktop(int32_t width = 1920, int32_t height = 1080) {
    BenchImage img = MakeImage("flat_desktop", width, height);
    FillRect(img, 0, 0, width, height, 0, 99, 177);
    BenchRandom rnd(1);
    DrawDesktopWindows(img, rnd);
    return img;
}

// The same desktop over a photo-like wallpaper.
inline BenchImage PhotoDesktop(int32_t width = 1920, int32_t height = 1080) {
    BenchImage img = MakeImage("photo_desktop", width, height);
    DrawPhoto(img, 7);
    // The layout matches FlatDesktop, but this seed gives different text marks and icon colours.
    BenchRandom rnd(2);
    DrawDesktopWindows(img, rnd);
    return img;
}

// A photo-like picture edge to edge.
inline BenchImage Photo(int32_t width = 1920, int32_t height = 1080) {
    BenchImage img = MakeImage("photo", width, height);
    DrawPhoto(img, 11);
    return img;
}

// The three pictures by number, each made once: 0 the flat desktop, 1 the
// desktop over a photo, 2 the photo.
inline const BenchImage& BenchPicture(int which) {
    // Map nodes do not move, so a returned reference stays valid while other pictures are added.
    // Nothing locks the map, so calls must not overlap.
    static std::map<int, BenchImage> cache;
    auto it = cache.find(which);
    if (it == cache.end()) {
        // Any number but 0 and 1 makes the photo, stored under its own key: 5 would hold a second
        // copy of 6,220,800 bytes.
        BenchImage img = which == 0 ? FlatDesktop() : which == 1 ? PhotoDesktop() : Photo();
        it = cache.emplace(which, std::move(img)).first;
    }
    return it->second;
}

// Copies the picture into a 24-bit bitmap.
inline void FillBitmap(TBitmap& bitmap, const BenchImage& img) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(img.Width, img.Height);
    // Going through ScanLine for each row leaves the bitmap free to pad its rows or store them in
    // another order.
    for (int32_t y = 0; y < img.Height; ++y)
        std::memcpy(bitmap.ScanLine(y), img.Pixels.data() + size_t(y) * size_t(img.Width) * 3,
                    size_t(img.Width) * 3);
}

}  // namespace pg::bench
