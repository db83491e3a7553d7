// Shared by the end-to-end capture tests: PNG files read back with libpng,
// areas of a picture compared with a colour, winhost's window rectangles and
// frameless windows whose every pixel is known.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/LibpngReader.h"
#include "WineHarness.h"

namespace pg::e2e {

// Pixels as 0xRRGGBB, row 0 at the top.
struct TImage {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool DecodePng(const std::string& file, TImage& image, std::string& error) {
    const support::Decoded rgb = support::DecodeWithLibpng(ReadFileBytes(file));
    if (!rgb.Ok) {
        error = rgb.Error;
        return false;
    }
    image.Width = static_cast<int>(rgb.Width);
    image.Height = static_cast<int>(rgb.Height);
    image.Pixels.resize(rgb.RGB.size() / 3);
    for (size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = (uint32_t{rgb.RGB[3 * i]} << 16) | (uint32_t{rgb.RGB[3 * i + 1]} << 8) | rgb.RGB[3 * i + 2];
    return true;
}

// The PNG file read back into image, as an assertion whose failure names the
// file and libpng's reason: ASSERT_TRUE(ReadsAsPng(file, image)).
inline ::testing::AssertionResult ReadsAsPng(const std::string& file, TImage& image) {
    std::string error;
    if (DecodePng(file, image, error)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << ": " << error;
}

// Captures with the given arguments into dir/name.png (a run that must end
// well) and reads the picture back.
inline TImage CapturePng(std::vector<std::string> args, const std::string& dir, const std::string& name,
                         TRunResult* runOut = nullptr) {
    args.insert(args.end(), {"-c", "-tf", "-fn", name});
    const TRunResult run = RunPixgrab(args, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    if (runOut != nullptr) *runOut = run;
    TImage image;
    EXPECT_TRUE(ReadsAsPng(dir + "/" + name + ".png", image)) << run.Describe();
    return image;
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

// The work area of window k's monitor, as winhost reports it ("work k").
inline bool WorkArea(TWinHost& host, int k, TRect& rect) {
    const std::string work = host.Command("work " + std::to_string(k));
    return std::sscanf(work.c_str(), "%d,%d,%d,%d", &rect.Left, &rect.Top, &rect.Right, &rect.Bottom) == 4;
}

// What the capture of a maximized window k holds: its visible bounds, which
// stay on its monitor's work area. Wine 8 puts the window rectangle there;
// Windows 10 and 11 (and newer Wine) let it reach 8 px past every side.
inline bool MaximizedCaptureRect(TWinHost& host, int k, TRect& rect) {
    TRect window, work;
    if (!WindowRect(host, k, window) || !WorkArea(host, k, work)) return false;
    rect = TRect{std::max(window.Left, work.Left), std::max(window.Top, work.Top), std::min(window.Right, work.Right),
                 std::min(window.Bottom, work.Bottom)};
    return rect.Right > rect.Left && rect.Bottom > rect.Top;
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
inline TWindowRecipe Popup(const std::string& title, int x, int y, int w, int h, uint32_t color) {
    TWindowRecipe recipe = TWindowRecipe::Titled(title);
    recipe.Popup = true;
    recipe.X = x;
    recipe.Y = y;
    recipe.Width = w;
    recipe.Height = h;
    recipe.Color = color;
    return recipe;
}

}  // namespace pg::e2e
