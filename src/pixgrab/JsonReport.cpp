#include "pixgrab/JsonReport.h"

#include <cstdio>

#include "pixgrab/Echo.h"
#include "pixgrab/McpLimits.h"
#include "utils/Monitors.h"
#include "utils/WindowInfo.h"

namespace pg {

namespace {

// JSON is UTF-8 whatever the code page of the program's other text.
void Write(const std::string& text) { Platform().WriteStdOutUtf8(text.data(), text.size()); }

// The picture pixel that holds the centre of copy pixel at, on an axis the
// copy spans copied pixels and the picture pictured: the inverse of the
// record's mapping, so the two agree.
int32_t PicturePixel(int32_t at, int32_t copied, int32_t pictured) {
    if (copied <= 0 || pictured <= 0) return at;
    const int64_t pixel = ((2 * int64_t{at} + 1) * pictured) / (2 * int64_t{copied});
    return static_cast<int32_t>(pixel < 0 ? 0 : pixel >= pictured ? pictured - 1 : pixel);
}

// The windows a copy of the screen shows black or not at all, each with its
// visible bounds in the record's xywh form.
TJson ProtectedJson(const std::vector<TProtectedWindow>& windows) {
    TJson list = TJson::array();
    for (const TProtectedWindow& window : windows) {
        const TRect& b = window.Bounds;
        TJson entry;
        entry["handle"] = static_cast<int64_t>(window.Handle);
        entry["title"] = window.Title;
        entry["xywh"] = TJson::array({b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top});
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::string DumpJson(const TJson& object) { return object.dump(-1, ' ', false, TJson::error_handler_t::replace); }

std::string ErrorJson(const std::string& text) {
    TJson object;
    object["error"] = Platform().AnsiToUtf8(text);
    return DumpJson(object);
}

TJson CaptureRecord(const TReportedCapture& capture, const TDelivered& delivered) {
    TPlatform& system = Platform();
    TJson object;
    object["file"] = capture.File.empty() ? TJson() : TJson(system.FullPathUtf8(capture.File));
    object["format"] = capture.Format == nullptr ? TJson() : TJson(capture.Format->Name);
    object["mime"] = capture.Format == nullptr ? TJson() : TJson(capture.Format->Mime);
    object["width"] = delivered.Width;
    object["height"] = delivered.Height;
    const TRect& rect = delivered.Rect;
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    object["rect"] = {rect.Left, rect.Top, rect.Right, rect.Bottom};
    object["xywh"] = {rect.Left, rect.Top, w, h};
    object["scale"] = delivered.Scale;
    object["scale_x"] = w > 0 ? double(delivered.Width) / w : 1.0;
    object["scale_y"] = h > 0 ? double(delivered.Height) / h : 1.0;
    object["monitor"] = delivered.Monitor;
    if (delivered.Window != 0) {
        const TWindowInfo info = ReadWindowInfo(delivered.Window, ReadMonitors());
        object["window"] = {{"handle", static_cast<int64_t>(info.Handle)},
                            {"pid", info.ProcessId},
                            {"process", info.Process},
                            {"title", CutUtf8(info.Title, kRecordTitleBytes)},
                            {"class", info.ClassName}};
    } else {
        object["window"] = nullptr;
    }
    // The cursor's place in the picture delivered, which may be smaller than the copy.
    if (delivered.CursorDrawn)
        object["cursor"] = {PicturePixel(delivered.CursorX, w, delivered.Width),
                            PicturePixel(delivered.CursorY, h, delivered.Height)};
    else
        object["cursor"] = nullptr;
    object["bytes"] = delivered.Bytes;
    object["quality"] = delivered.Quality > 0 ? TJson(delivered.Quality) : TJson();
    object["index"] = capture.Index;
    object["time"] = IsoTime(delivered.Time);
    if (delivered.Settle)
        object["settle"] = {{"waited_ms", delivered.Settle->WaitedMs}, {"settled", delivered.Settle->Settled}};
    else
        object["settle"] = nullptr;
    object["protected"] = ProtectedJson(delivered.Protected);
    return object;
}

TJson SkippedRecord(const std::string& why, const TSystemTime& utc) {
    TJson object;
    object["error"] = Platform().AnsiToUtf8(why);
    object["skipped"] = true;
    object["time"] = IsoTime(utc);
    return object;
}

TJson SeriesRecord(uint32_t taken, uint32_t skipped, bool interrupted, std::optional<uint32_t> unchanged) {
    TJson object;
    object["taken"] = taken;
    object["skipped"] = skipped;
    if (unchanged) object["unchanged"] = *unchanged;
    object["interrupted"] = interrupted;
    return object;
}

std::string IsoTime(const TSystemTime& utc) {
    char text[48];  // room for any 16-bit fields, not only a real date's
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{utc.Year}, unsigned{utc.Month},
                  unsigned{utc.Day}, unsigned{utc.Hour}, unsigned{utc.Minute}, unsigned{utc.Second},
                  unsigned{utc.Milliseconds});
    return text;
}

void WriteCaptureJson(const TJson& record, const std::string* base64) {
    std::string text = DumpJson(record);
    if (base64 == nullptr) {
        Write(text + "\r\n");
        return;
    }
    // Base64 needs no escaping: the text goes out between the quotes as it is.
    text.back() = ',';
    Write(text + "\"data\":\"");
    Write(*base64);
    Write("\"}\r\n");
}

}  // namespace pg
