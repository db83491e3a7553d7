// What "-json" prints: one object per picture taken, or one naming what went
// wrong. Written with nlohmann-json, as "-lj" is; texts in UTF-8 (bytes that
// are not become U+FFFD).
#pragma once

#include <string>

#include "platform/System.h"
#include "utils/Capture.h"

namespace pg {

// {"error":"text"}, without a line end.
std::string ErrorJson(const std::string& text);

// What one object describes besides the picture's own record.
struct TReportedCapture {
    std::string File;       // the file written, as the program named it; empty for none
    std::string Format;     // "png" or "bmp"; empty on the clipboard
};

// Writes the object of one picture and CR LF to standard output: file
// (absolute path, or null), format, width, height, rect (captured, before
// scaling), scale, monitor (the one holding most of rect), window (handle,
// pid, process, title, class; null for the whole screen or a rectangle of
// it), cursor ([x, y] in the picture; null when it was not drawn), bytes, and for a base64 picture data with its
// text. The text is written where it lies, not copied into the object.
void WriteCaptureJson(const TReportedCapture& capture, const TDelivered& delivered, bool withData);

}  // namespace pg
