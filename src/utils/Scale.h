// Making a picture smaller before it is written ("-scale", "-maxsize"): the
// size it gets and the resampling itself.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

namespace pg {

// The size of a picture of width x height shrunk by factor (0 < factor <= 1;
// 1 for none) and, when maxSize is above 0, so that its longer side is at
// most maxSize pixels; whichever of the two gives the smaller picture wins,
// and a picture is never made larger. Each side is side x factor rounded to
// the nearest whole pixel, a half going up, and is at least 1: "-maxsize 100"
// of 320 x 200 gives 100 x 63 (62.5 rounded up). Factor is the one applied,
// so that a point (x, y) of the picture lies at (x / Factor, y / Factor) of
// the captured rectangle.
struct TScaledSize {
    int32_t Width = 0, Height = 0;
    double Factor = 1.0;
};
TScaledSize ScaledSize(int32_t width, int32_t height, double factor, int32_t maxSize);

// Resamples the 24-bit or 32-bit bitmap source into target, which is made a
// bitmap of the same format and the given size: each target pixel is the average of the source
// area it covers (stb_image_resize's box filter), which keeps thin lines and
// text legible when a screen is shrunk.
void ResizePicture(const TBitmap& source, TBitmap& target, int32_t width, int32_t height);

}  // namespace pg
