// What "-json" prints, and what a request hands back: one record per picture
// taken, or one naming what went wrong. Written with nlohmann-json, as "-lj"
// is; texts in UTF-8 (bytes that are not become U+FFFD).
#pragma once

#include <nlohmann/json.hpp>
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

// {"error":"text"}, without a line end.
std::string ErrorJson(const std::string& text);

// What one record describes besides the picture's own report.
struct TReportedCapture {
    std::string File;                        // the file written, as the program named it; empty for none
    const TPictureFormat* Format = nullptr;  // null on the clipboard
};

// The record of one picture: file (absolute path, or null), format, width,
// height, rect (captured, before scaling), scale, monitor (the one holding
// most of rect), window (handle, pid, process, title, class; null for the
// whole screen or a rectangle of it), cursor ([x, y] in the picture; null
// when it was not drawn), bytes. The picture's data is not part of it.
TJson CaptureRecord(const TReportedCapture& capture, const TDelivered& delivered);

// Writes the record and CR LF to standard output; with base64 not null, the
// record carries it as "data", written where it lies, not copied into the
// object.
void WriteCaptureJson(const TJson& record, const std::string* base64);

}  // namespace pg
