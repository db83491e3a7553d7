#include "utils/Scale.h"

#include <algorithm>
#include <cmath>

#include "platform/Exception.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace pg {

namespace {

int32_t AtLeastOne(int64_t side) { return static_cast<int32_t>(std::max<int64_t>(1, side)); }

}  // namespace

TScaledSize ScaledSize(int32_t width, int32_t height, double factor, int32_t maxSize) {
    const int32_t longer = std::max(width, height);
    const bool limited = maxSize > 0 && longer > maxSize;
    if (limited && double(maxSize) / longer <= factor) {
        // In whole numbers, so that the longer side is exactly maxSize and a
        // half of the shorter one is a half: side x maxSize / longer, rounded.
        const auto side = [&](int32_t length) {
            return AtLeastOne((2 * int64_t{length} * maxSize + longer) / (2 * int64_t{longer}));
        };
        return {side(width), side(height), double(maxSize) / longer};
    }
    if (factor >= 1.0) return {width, height, 1.0};
    const auto side = [&](int32_t length) { return AtLeastOne(static_cast<int64_t>(std::floor(length * factor + 0.5))); };
    return {side(width), side(height), factor};
}

void ResizePicture(const TBitmap& source, TBitmap& target, int32_t width, int32_t height) {
    // By its memory layout: a bitmap at the screen's depth is one of these too.
    const bool wide = source.BitsPerPixel() == 32;
    if (!wide && source.BitsPerPixel() != 24)
        throw EInvalidGraphicOperation("Only 24-bit and 32-bit pictures are resampled");
    target.SetPixelFormat(source.PixelFormat());
    target.SetSize(width, height);
    if (source.Height() == 0 || height == 0) return;
    // Rows are top-down and evenly spaced in both bitmaps, so the first row
    // and the distance to the second describe all of them.
    const auto stride = [](const TBitmap& bitmap) {
        return bitmap.Height() > 1 ? static_cast<int>(bitmap.ScanLine(1) - bitmap.ScanLine(0)) : 0;
    };
    // Blue, green, red (and the unused fourth byte) are averaged alike, so
    // their order does not matter.
    const int done = stbir_resize_uint8_generic(
        source.ScanLine(0), source.Width(), source.Height(), stride(source), target.ScanLine(0), width, height,
        stride(target), wide ? 4 : 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR,
        nullptr);
    if (!done) throw EOutOfMemory("Out of memory");
}

}  // namespace pg
