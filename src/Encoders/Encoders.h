// Encoders of the 32-bit picture into the formats that are not the program's
// own PNG: JPEG through libjpeg-turbo and WebP through libwebp. Each reads the
// picture's rows where they are and writes into a TStream, so the encoded
// bytes reach a file, standard output or base64 text alike without a copy of
// their own. A library's error becomes an exception naming what failed; an
// error of the stream itself passes through unchanged.
#pragma once

#include <cstdint>

#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace pg {

PG_DECLARE_EXCEPTION(EJPEGError, Exception);
PG_DECLARE_EXCEPTION(EWebPError, Exception);

// The quality scale of the lossy encoders, libjpeg's and libwebp's alike:
// 1 (smallest) to 100 (best).
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
constexpr int kDefaultQuality = 85;

// From this quality on a JPEG keeps the colour at full resolution (4:4:4),
// which keeps coloured text sharp; below it the colour is halved both ways
// (4:2:0), which most pictures do not show and which saves about a third.
constexpr int kJPEGFullColorQuality = 90;

// Writes the picture as a baseline JPEG (JFIF) at the quality (kMinQuality
// to kMaxQuality) with optimised Huffman tables. The picture has 24 or 32
// bits per pixel, blue, green, red (and an unused fourth byte), as a screen
// copy has them; libjpeg-turbo reads those rows directly. Raises EJPEGError
// for another pixel layout, an empty picture, a quality out of range, or an
// error of the library (a side above 65500 pixels, no memory).
void SaveJPEG(const TBitmap& picture, TStream& stream, int quality);

// The level of libwebp's lossless presets (0 fastest to 9 smallest) that a
// lossless WebP is written at. On the three benchmark pictures level 0 gives
// files up to 1.27 times the default PNG's (its one cheap transform misses
// the text of a flat desktop); level 1 gives 0.63 to 0.71 of the PNG in about
// the PNG's time (1 to 2.2 times it, the PNG's encoding having both cores);
// level 2 and above save another 0 to 15 percent for 1.5 times and more the
// time (bench/format_encode_bench.cpp, BM_WebPLosslessLevel).
constexpr int kWebPLosslessLevel = 1;

struct TWebPSettings {
    // Lossless: the exact pixels, at LosslessLevel. Lossy: at Quality.
    bool Lossless = true;
    int Quality = kDefaultQuality;
    int LosslessLevel = kWebPLosslessLevel;
};

// Writes the picture as a WebP file, opaque. The picture has 24 or 32 bits
// per pixel as for SaveJPEG. A 32-bit picture is handed to libwebp where it
// is, as its 32-bit ARGB pixels: for that its unused fourth byte is set to
// 255 (opaque) in place, which changes no colour. A 24-bit picture is
// converted by libwebp into memory of its own. Raises EWebPError for another
// pixel layout, an empty picture, a quality out of range, or an error of the
// library (a side above 16383 pixels, no memory).
void SaveWebP(TBitmap& picture, TStream& stream, const TWebPSettings& settings);

}  // namespace pg
