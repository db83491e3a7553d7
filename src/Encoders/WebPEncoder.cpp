// WebP through libwebp. The library reports through return values and the
// picture's error code, and writes through a callback that returns whether
// the bytes were taken: the stream's exceptions are caught there, kept, and
// raised again once WebPEncode has returned.
#include <bit>
#include <cstring>
#include <exception>
#include <string>

#include <webp/encode.h>

#include "Encoders/Encoders.h"
#include "platform/PhaseTiming.h"

namespace pg {

namespace {

// A 32-bit pixel in memory is blue, green, red, fourth byte: read as one
// little-endian word that is libwebp's ARGB with the fourth byte as alpha.
static_assert(std::endian::native == std::endian::little, "the 32-bit rows are read as ARGB words");

// The lossy method: 0 fastest to 6 smallest. 4 is libwebp's default and
// what its presets use; lower methods lose more detail of text for the time
// they save.
constexpr int kLossyMethod = 4;

struct TWebPSink {
    TStream* Stream = nullptr;
    std::exception_ptr Error;
};

int WriteToStream(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto& sink = *static_cast<TWebPSink*>(picture->custom_ptr);
    try {
        while (size > 0) {
            const auto piece = static_cast<int32_t>(size < (1u << 30) ? size : (1u << 30));
            sink.Stream->WriteBuffer(data, piece);
            data += piece;
            size -= static_cast<size_t>(piece);
        }
        return 1;
    } catch (...) {
        sink.Error = std::current_exception();
        return 0;
    }
}

const char* EncodingErrorText(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_OK: return "no error";
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "a parameter is missing";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "the settings are not valid";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "a WebP picture is at most 16383 pixels on a side";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the picture is too large for one partition at this quality";
        case VP8_ENC_ERROR_BAD_WRITE: return "the output did not take the bytes";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GiB";
        case VP8_ENC_ERROR_USER_ABORT: return "the encoding was stopped";
        case VP8_ENC_ERROR_LAST: break;
    }
    return "unknown error";
}

// The picture of libwebp, freed however the encoding ends.
class TWebPPicture {
public:
    TWebPPicture() {
        if (!WebPPictureInit(&picture_)) throw EWebPError("Cannot write the WebP picture: libwebp's version does not match");
    }
    ~TWebPPicture() { WebPPictureFree(&picture_); }
    TWebPPicture(const TWebPPicture&) = delete;
    TWebPPicture& operator=(const TWebPPicture&) = delete;
    WebPPicture* operator->() { return &picture_; }
    WebPPicture* Get() { return &picture_; }

private:
    WebPPicture picture_{};
};

}  // namespace

void SaveWebP(TBitmap& picture, TStream& stream, const TWebPSettings& settings) {
    if (!settings.Lossless && (settings.Quality < kMinQuality || settings.Quality > kMaxQuality))
        throw EWebPError("WebP quality must be " + std::to_string(kMinQuality) + " to " + std::to_string(kMaxQuality) +
                         ", not " + std::to_string(settings.Quality));
    const int bits = picture.BitsPerPixel();
    if (bits != 24 && bits != 32)
        throw EWebPError("The WebP encoder takes pictures of 24 or 32 bits per pixel, not " + std::to_string(bits));
    const int32_t width = picture.Width(), height = picture.Height();
    if (width <= 0 || height <= 0) throw EWebPError("The picture is empty: no WebP can be made of it");

    WebPConfig config;
    if (!WebPConfigInit(&config)) throw EWebPError("Cannot write the WebP picture: libwebp's version does not match");
    if (settings.Lossless) {
        if (!WebPConfigLosslessPreset(&config, settings.LosslessLevel))
            throw EWebPError("WebP lossless level must be 0 to 9, not " + std::to_string(settings.LosslessLevel));
        // Every pixel as it is (a screen copy has no transparent ones, but a
        // lossless picture never trades a colour for size).
        config.exact = 1;
    } else {
        config.quality = static_cast<float>(settings.Quality);
        config.method = kLossyMethod;
    }
    config.thread_level = 1;  // the lossy encoder's filtering and analysis on a thread of their own
    if (!WebPValidateConfig(&config)) throw EWebPError("Cannot write the WebP picture: the settings are not valid");

    TWebPPicture pic;
    pic->width = width;
    pic->height = height;
    // ARGB pixels: what the lossless encoder works on, and what the lossy one
    // converts to YUV in one pass of its own.
    pic->use_argb = 1;
    if (bits == 32) {
        // The rows are the ARGB picture; a screen copy's fourth byte is 0,
        // which would read as fully transparent.
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = picture.ScanLine(y);
            for (int32_t x = 0; x < width; ++x) row[4 * x + 3] = 0xFF;
        }
        pic->argb = reinterpret_cast<uint32_t*>(picture.ScanLine(0));
        pic->argb_stride = picture.RowStride() / 4;
    } else {
        if (!WebPPictureImportBGR(pic.Get(), picture.ScanLine(0), picture.RowStride()))
            throw EWebPError(std::string("Cannot write the WebP picture: ") + EncodingErrorText(pic->error_code));
    }
    PG_PHASE("WebP picture prepared");

    TWebPSink sink;
    sink.Stream = &stream;
    pic->writer = WriteToStream;
    pic->custom_ptr = &sink;
    const bool done = WebPEncode(&config, pic.Get()) != 0;
    if (sink.Error) std::rethrow_exception(sink.Error);
    if (!done) throw EWebPError(std::string("Cannot write the WebP picture: ") + EncodingErrorText(pic->error_code));
    PG_PHASE("WebP encoded and written");
}

}  // namespace pg
