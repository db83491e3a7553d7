// The picture formats a capture can be written in: one row each. "-ff" finds
// a row by name, a generated file name takes the row's extension, the record
// of "-json" its name and MIME type, and the capture makes the picture that
// writes itself in that format. A new format is one more row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace pg {

// How a picture is to be encoded, beyond its format.
struct TEncoding {
    bool Small = false;  // "-small": a PNG encoded for the smallest file
    bool Fast = false;   // "-fast": a PNG encoded fast, for a larger file
    // JPEG and WebP: the quality, 1 to 100; 0 for the format's default (a
    // JPEG at kDefaultQuality, a lossless WebP).
    int32_t Quality = 0;
};

struct TPictureFormat {
    // The format's name: what the record's "format" says, and a name "-ff"
    // takes (compared exactly; the driver lower-cases the value).
    std::string_view Name;
    // Another name "-ff" takes for the same format; empty for none.
    std::string_view OtherName;
    std::string_view Extension;  // of the files written, without the dot
    std::string_view Mime;       // the media type, for the record and for programs
    bool Lossy = false;          // the picture written is not the pixels copied
    // "-quality" sets how much of the picture the encoder may give up for a
    // smaller file (a lossless format has nothing to give up).
    bool TakesQuality = false;
    // "-small" and "-fast" choose how the PNG encoder filters and deflates;
    // no other encoder has those choices.
    bool TakesPngEncoding = false;
    // The most pixels the format holds on a side; 0 for no limit of its own.
    int32_t LargestSide = 0;
    // The picture the capture copies the screen into (or resamples into),
    // empty, in the layout Encode reads. It chooses its own pixel format,
    // which a resampled picture replaces with the 32-bit layout it is
    // resampled in.
    std::unique_ptr<TBitmap> (*NewPicture)(const TEncoding& encoding);
    // Writes the picture NewPicture made (and the capture filled) in this
    // format, encoded as asked.
    void (*Encode)(TBitmap& picture, const TEncoding& encoding, TStream& stream);
};

// "-ff auto": no format of its own but a choice made for each picture
// under a byte budget ("-maxbytes"): PNG when the picture fits the budget
// at the size asked, else JPEG (its quality lowered in the usual steps),
// and only then smaller. Which one it became is known after the encoding.
constexpr std::string_view kAutoFormatName = "auto";
inline bool IsAutoFormat(std::string_view name) { return name == kAutoFormatName; }

// The two formats "auto" chooses from.
const TPictureFormat& PngFormat();
const TPictureFormat& JpegFormat();

// Every format, in the order "-ff" lists them.
std::span<const TPictureFormat> PictureFormats();

// The row "-ff" names (either of its names, compared exactly), or null.
const TPictureFormat* FindPictureFormat(std::string_view name);

// The format a capture falls back to: png.
const TPictureFormat& DefaultPictureFormat();

// The names "-ff" takes, for a line that lists them: "png or bmp",
// "png, bmp or jpg" ("auto" last). Given a column, only the names of the
// rows that have it.
std::string PictureFormatNames(bool TPictureFormat::*column = nullptr);

}  // namespace pg
