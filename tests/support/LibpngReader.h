// libpng as the independent reader the tests check our codec against: the
// samples exactly as the stream stores them, or the picture as red, green,
// blue bytes after libpng's own conversions.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pg::support {

using Bytes = std::vector<uint8_t>;

// libpng's reading of a stream, as red, green, blue bytes.
struct Decoded {
    bool Ok = false;
    std::string Error;
    uint32_t Width = 0, Height = 0;
    Bytes RGB;
};

inline Decoded DecodeWithLibpng(const Bytes& png) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        d.Error = image.message;
        return d;
    }
    image.format = PNG_FORMAT_RGB;
    d.Width = image.width;
    d.Height = image.height;
    d.RGB.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.RGB.data(), 0, nullptr)) {
        d.Error = image.message;
        png_image_free(&image);
        return d;
    }
    d.Ok = true;
    return d;
}

struct TPngDecoded {
    uint32_t Width = 0, Height = 0;
    int ColorType = 0, Depth = 0, Interlace = 0;
    std::vector<Bytes> Rows;               // packed samples, as in the stream
    std::vector<png_color> Palette;
    std::optional<uint32_t> Gamma;
    std::optional<png_color_16> TransparentColor;  // colour types 0 and 2
};

namespace detail {
struct TReadSource {
    const Bytes* Data;
    size_t Offset;
};
inline void ReadFromVector(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<TReadSource*>(png_get_io_ptr(png));
    if (source->Offset + length > source->Data->size()) png_error(png, "read past the end");
    std::memcpy(data, source->Data->data() + source->Offset, length);
    source->Offset += length;
}

// libpng reports errors by longjmp: the two steps below keep every C++
// object outside the frames it may jump over.
inline bool ReadPngHeader(png_structp png, png_infop info, TReadSource* source, TPngDecoded* result) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, &ReadFromVector);
    png_read_info(png, info);
    result->Width = png_get_image_width(png, info);
    result->Height = png_get_image_height(png, info);
    result->ColorType = png_get_color_type(png, info);
    result->Depth = png_get_bit_depth(png, info);
    result->Interlace = png_get_interlace_type(png, info);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (png_get_PLTE(png, info, &palette, &paletteSize) != 0) result->Palette.assign(palette, palette + paletteSize);
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) result->Gamma = static_cast<uint32_t>(gamma);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p color = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &color) != 0 && color != nullptr &&
        (result->ColorType == 0 || result->ColorType == 2))
        result->TransparentColor = *color;
    if (result->Interlace != 0) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

inline bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}
}  // namespace detail

// libpng's reading of the stream's samples (no transformations), or nullopt
// when libpng refuses the stream.
inline std::optional<TPngDecoded> ReadPng(const Bytes& bytes) {
    TPngDecoded result;
    detail::TReadSource source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr && detail::ReadPngHeader(png, info, &source, &result);
    if (ok) {
        result.Rows.assign(result.Height, Bytes(png_get_rowbytes(png, info), 0));
        std::vector<png_bytep> pointers(result.Height);
        for (uint32_t y = 0; y < result.Height; ++y) pointers[y] = result.Rows[y].data();
        ok = detail::ReadPngRows(png, info, pointers.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::nullopt;
    return result;
}

namespace detail {
// The stream being read and the text of libpng's error, if any.
struct TRefusal {
    TReadSource Source;
    char Message[256] = {};
};
inline void RefusalError(png_structp png, png_const_charp message) {
    auto* refusal = static_cast<TRefusal*>(png_get_error_ptr(png));
    std::strncpy(refusal->Message, message, sizeof refusal->Message - 1);
    png_longjmp(png, 1);
}
inline void RefusalWarning(png_structp, png_const_charp) {}

// The header, then every row of every pass into the one row buffer *row,
// sized here once the header has given the row size.
inline bool ReadEveryRow(png_structp png, png_infop info, TReadSource* source, Bytes* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, &ReadFromVector);
    // The picture's size is not what is asked about: only its data.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row->assign(png_get_rowbytes(png, info), 0);
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row->data(), nullptr);
    png_read_end(png, info);
    return true;
}
}  // namespace detail

// What libpng says of a stream read whole, row by row into one buffer and
// with no limit on the picture's size, so that a header of a huge picture
// costs a row: empty when it reads every row, else its error text.
inline std::string LibpngRefusal(const Bytes& bytes) {
    detail::TRefusal refusal{{&bytes, 0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &refusal, &detail::RefusalError,
                                             &detail::RefusalWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    Bytes row;
    const bool ok = png != nullptr && info != nullptr && detail::ReadEveryRow(png, info, &refusal.Source, &row);
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) return std::string();
    return refusal.Message[0] != 0 ? std::string(refusal.Message) : std::string("refused");
}

}  // namespace pg::support
