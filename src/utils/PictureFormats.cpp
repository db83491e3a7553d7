#include "utils/PictureFormats.h"

#include <vector>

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

// WebP is lossless unless a quality is asked for, so it is not a lossy row.
// A WebP picture is at most 16383 pixels on a side (its header has 14 bits
// for each), a JPEG one 65500 (libjpeg's JPEG_MAX_DIMENSION).
const TPictureFormat kFormats[] = {
    {.Name = "png", .OtherName = "", .Extension = "png", .Mime = "image/png", .Lossy = false,
     .TakesQuality = false, .TakesPngEncoding = true, .NewPicture = NewPng, .Encode = SaveItself},
    {.Name = "bmp", .OtherName = "", .Extension = "bmp", .Mime = "image/bmp", .Lossy = false,
     .TakesQuality = false, .TakesPngEncoding = false, .NewPicture = NewBmp, .Encode = SaveItself},
    {.Name = "jpeg", .OtherName = "jpg", .Extension = "jpg", .Mime = "image/jpeg", .Lossy = true,
     .TakesQuality = true, .TakesPngEncoding = false, .LargestSide = 65500, .NewPicture = NewThirtyTwoBit, .Encode = EncodeJpeg},
    {.Name = "webp", .OtherName = "", .Extension = "webp", .Mime = "image/webp", .Lossy = false,
     .TakesQuality = true, .TakesPngEncoding = false, .LargestSide = 16383, .NewPicture = NewThirtyTwoBit, .Encode = EncodeWebp},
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
const TPictureFormat& PngFormat() { return kFormats[0]; }
const TPictureFormat& JpegFormat() { return kFormats[2]; }

std::string PictureFormatNames(bool TPictureFormat::*column) {
    std::vector<std::string_view> listed;
    for (const TPictureFormat& format : kFormats) {
        if (column != nullptr && !(format.*column)) continue;
        listed.push_back(format.Name);
        if (!format.OtherName.empty()) listed.push_back(format.OtherName);
    }
    if (column == nullptr) listed.push_back(kAutoFormatName);
    std::string names;
    for (size_t k = 0; k < listed.size(); ++k) {
        if (k > 0) names += k + 1 == listed.size() ? " or " : ", ";
        names += listed[k];
    }
    return names;
}

}  // namespace pg
