// What "-json" prints, and what a request hands back: one record per picture
// taken, or one naming what went wrong. Written with nlohmann-json, as "-lj"
// is; texts in UTF-8 (bytes that are not become U+FFFD).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/System.h"
#include "utils/Capture.h"
#include "utils/PictureFormats.h"

namespace pg {

// Objects keep their fields in the order they were set, so a record reads
// the same every time.
using TJson = nlohmann::ordered_json;

// The text of an object on one line, without a line end.
std::string DumpJson(const TJson& object);

// {"error":"text"}, without a line end; text is a line of the program's, in
// the ANSI code page (names from the command line, file names, the system's
// words), and is converted to UTF-8.
std::string ErrorJson(const std::string& text);

// What one record describes besides the picture's own report.
struct TReportedCapture {
    std::string File;                        // the file written, as the program named it; empty for none
    const TPictureFormat* Format = nullptr;  // null on the clipboard
    uint32_t Index = 1;                      // the picture's number in its run, from 1
};

// The record of one picture:
//   file     absolute path in UTF-8, or null
//   format   the format's name, mime its media type (null on the clipboard);
//            under "-ff auto" the one the picture became
//   width, height   of the picture
//   rect     the screen rectangle captured, [left, top, right, bottom], before scaling
//   xywh     the same as [x, y, w, h], the form "-rect" takes
//   scale    the factor asked for and applied ("-scale", "-maxsize", "-maxbytes")
//   scale_x, scale_y   width / w and height / h: each side is rounded to
//            whole pixels, so the factor each axis really got
//   monitor  the one holding most of rect; window: handle, pid, process,
//            title (at most kRecordTitleBytes of it), class (null for the
//            whole screen or a rectangle of it)
//   cursor   [x, y], the picture pixel under the cursor's hotspot (null
//            when it was not drawn)
//   bytes    of the encoded picture (0 on the clipboard)
//   quality  a lossy picture's quality, 1 to 100 (lowered by "-maxbytes" to
//            fit); null for a lossless one
//   index    the picture's number in its run, from 1 (of the pictures
//            delivered: one a series skipped or left out has none)
//   time     when the screen was copied, UTC, "2026-12-17T21:30:05.123Z"
//   settle   with a settle time ("-settle"): {"waited_ms": N, "settled":
//            true/false}, how long the capture waited for the pixels to stay
//            the same and whether they did; else null
//   protected  the windows over rect that the copy shows black or not at
//            all (display affinity other than WDA_NONE), top first, at most
//            32: {"handle", "title", "xywh" of its visible bounds}; [] for none
// The screen pixel under the centre of picture pixel (px, py) is
// (x + floor((px + 0.5) * w / width), y + floor((py + 0.5) * h / height)),
// exact within half a pixel on each axis whatever the scale. The picture's
// data is not part of the record.
TJson CaptureRecord(const TReportedCapture& capture, const TDelivered& delivered);

// The record of a picture a series skipped: {"error": why, "skipped": true,
// "time": when}; why is a line of the program's (ANSI code page), as for
// ErrorJson.
TJson SkippedRecord(const std::string& why, const TSystemTime& utc);

// The last record of a series: taken, skipped, with "-changed" unchanged
// (the pictures left out as the same as the last one kept), interrupted.
TJson SeriesRecord(uint32_t taken, uint32_t skipped, bool interrupted,
                   std::optional<uint32_t> unchanged = std::nullopt);

// A clock reading as ISO 8601 with milliseconds and the UTC mark:
// "2026-12-17T21:30:05.123Z".
std::string IsoTime(const TSystemTime& utc);

// Writes the record and CR LF to standard output; with base64 not null, the
// record carries it as "data", written where it lies, not copied into the
// object.
void WriteCaptureJson(const TJson& record, const std::string* base64);

}  // namespace pg
