// A 24-bit picture written by libpng at its default settings (filter choice,
// zlib level): the yardstick for the encoder's sizes and speed.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

#include "BenchImages.h"

namespace pg::bench {

namespace detail {
inline void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void FlushNothing(png_structp) {}
}  // namespace detail

// Replaces out with the PNG file; false when libpng failed.
inline bool LibpngEncode(const BenchImage& img, std::vector<uint8_t>& out) {
    std::vector<png_bytep> rows(size_t(img.Height));
    for (int32_t y = 0; y < img.Height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(img.Pixels.data() + size_t(y) * size_t(img.Width) * 3);
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &detail::AppendToVector, &detail::FlushNothing);
    png_set_IHDR(png, info, png_uint_32(img.Width), png_uint_32(img.Height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);  // the pixels are blue, green, red, as in the bitmap
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace pg::bench
