#include "utils/PictureFormats.h"

#include "Encoders/Encoders.h"
#include "PNGImage/PNGImage.h"

namespace pg {

namespace {

// The screen is copied straight into the image that is saved, in the
// screen's own 32-bit layout: a copy that converts to 24 bits is not one
// moment everywhere (Wine takes it in parts), and the encoding workers
// convert each row as they read it.
std::unique_ptr<TBitmap> NewPng(const TEncoding& encoding) {
    auto image = std::make_unique<TPNGImage>();
    if (encoding.Small) UseSmallFileEncoding(*image);
    if (encoding.Fast) UseFastEncoding(*image);
    image->SetPixelFormat(TPixelFormat::pf32bit);
    return image;
}

// The platform bitmap writes BMP at the depth it has: the screen's, as a
// bitmap that chooses none gets it.
std::unique_ptr<TBitmap> NewBmp(const TEncoding&) { return std::make_unique<TBitmap>(); }

// A PNG image writes PNG, a bitmap BMP: the picture's class knows its format.
void SaveItself(TBitmap& picture, const TEncoding&, TStream& stream) { picture.SaveToStream(stream); }

// The JPEG and WebP encoders read the screen's 32-bit rows where they are.
std::unique_ptr<TBitmap> NewThirtyTwoBit(const TEncoding&) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf32bit);
    return bitmap;
}

void EncodeJpeg(TBitmap& picture, const TEncoding& encoding, TStream& stream) {
    SaveJPEG(picture, stream, encoding.Quality > 0 ? encoding.Quality : kDefaultQuality);
}

// Lossless unless a quality is asked for.
void EncodeWebp(TBitmap& picture, const TEncoding& encoding, TStream& stream) {
    TWebPSettings settings;
    settings.Lossless = encoding.Quality == 0;
    if (encoding.Quality > 0) settings.Quality = encoding.Quality;
    SaveWebP(picture, stream, settings);
}

const TPictureFormat kFormats[] = {
    {"png", "", "png", "image/png", false, NewPng, SaveItself},
    {"bmp", "", "bmp", "image/bmp", false, NewBmp, SaveItself},
    {"jpeg", "jpg", "jpg", "image/jpeg", true, NewThirtyTwoBit, EncodeJpeg},
    {"webp", "", "webp", "image/webp", false, NewThirtyTwoBit, EncodeWebp},
};

}  // namespace

std::span<const TPictureFormat> PictureFormats() { return kFormats; }

const TPictureFormat* FindPictureFormat(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const TPictureFormat& format : kFormats)
        if (name == format.Name || name == format.OtherName) return &format;
    return nullptr;
}

const TPictureFormat& DefaultPictureFormat() { return kFormats[0]; }

std::string PictureFormatNames() {
    std::string names;
    size_t left = 0;
    for (const TPictureFormat& format : kFormats) left += format.OtherName.empty() ? 1 : 2;
    const auto add = [&](std::string_view name) {
        if (!names.empty()) names += --left == 0 ? " or " : ", ";
        else --left;
        names += name;
    };
    for (const TPictureFormat& format : kFormats) {
        add(format.Name);
        if (!format.OtherName.empty()) add(format.OtherName);
    }
    return names;
}

}  // namespace pg
