// JPEG and WebP files read back by the libraries' own decoders, libjpeg and
// libwebp: the oracles of the tests of the JPEG and WebP encoders. A test
// program using them links JPEG::JPEG and pg_libwebp.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <webp/decode.h>

namespace pg::support {

struct TDecodedImage {
    bool Ok = false;
    std::string Error;
    int Width = 0, Height = 0;
    // JPEG: the sampling factors of the luma and of the first chroma
    // component (2 and 1 for 4:2:0), and whether the frame is progressive.
    int LumaH = 0, LumaV = 0, ChromaH = 0, ChromaV = 0;
    bool Progressive = false;
    // WebP: the lossless form, and an alpha channel in the file.
    bool Lossless = false, HasAlpha = false;
    int PixelBytes = 0;           // 3 for a JPEG, 4 for a WebP
    std::vector<uint8_t> Pixels;  // blue, green, red (, alpha), rows top-down
};

namespace detail {
struct TJpegReadErrors {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};
[[noreturn]] inline void JpegReadErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<TJpegReadErrors*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}
}  // namespace detail

inline TDecodedImage DecodeJpeg(const std::vector<uint8_t>& file) {
    TDecodedImage out;
    jpeg_decompress_struct info{};
    detail::TJpegReadErrors errors{};
    info.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = detail::JpegReadErrorExit;
    if (setjmp(errors.Jump) != 0) {
        jpeg_destroy_decompress(&info);
        TDecodedImage failed;
        failed.Error = errors.Message;
        return failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    out.Width = int(info.image_width);
    out.Height = int(info.image_height);
    out.Progressive = info.progressive_mode != 0;
    if (info.num_components == 3) {
        out.LumaH = info.comp_info[0].h_samp_factor;
        out.LumaV = info.comp_info[0].v_samp_factor;
        out.ChromaH = info.comp_info[1].h_samp_factor;
        out.ChromaV = info.comp_info[1].v_samp_factor;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    out.PixelBytes = 3;
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.Pixels.data() + size_t(info.output_scanline) * size_t(out.Width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.Ok = true;
    return out;
}

inline TDecodedImage DecodeWebp(const std::vector<uint8_t>& file) {
    TDecodedImage out;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) {
        out.Error = "not a WebP file";
        return out;
    }
    out.HasAlpha = features.has_alpha != 0;
    out.Lossless = features.format == 2;
    uint8_t* pixels = WebPDecodeBGRA(file.data(), file.size(), &out.Width, &out.Height);
    if (pixels == nullptr) {
        out.Error = "libwebp cannot decode it";
        return out;
    }
    out.PixelBytes = 4;
    out.Pixels.assign(pixels, pixels + size_t(out.Width) * size_t(out.Height) * 4);
    WebPFree(pixels);
    out.Ok = true;
    return out;
}

}  // namespace pg::support
