#include "pixgrab/JsonReport.h"

#include "utils/Monitors.h"
#include "utils/WindowInfo.h"

namespace pg {

namespace {

void Write(const std::string& text) { Platform().WriteStdOut(text.data(), text.size()); }

}  // namespace

std::string DumpJson(const TJson& object) { return object.dump(-1, ' ', false, TJson::error_handler_t::replace); }

std::string ErrorJson(const std::string& text) {
    TJson object;
    object["error"] = text;
    return DumpJson(object);
}

TJson CaptureRecord(const TReportedCapture& capture, const TDelivered& delivered) {
    TPlatform& system = Platform();
    TJson object;
    object["file"] = capture.File.empty() ? TJson() : TJson(system.FullPathUtf8(capture.File));
    object["format"] = capture.Format == nullptr ? TJson() : TJson(capture.Format->Name);
    object["width"] = delivered.Width;
    object["height"] = delivered.Height;
    const TRect& rect = delivered.Rect;
    object["rect"] = {rect.Left, rect.Top, rect.Right, rect.Bottom};
    object["scale"] = delivered.Scale;
    object["monitor"] = delivered.Monitor;
    if (delivered.Window != 0) {
        const TWindowInfo info = ReadWindowInfo(delivered.Window, ReadMonitors());
        object["window"] = {{"handle", static_cast<int64_t>(info.Handle)},
                            {"pid", info.ProcessId},
                            {"process", info.Process},
                            {"title", info.Title},
                            {"class", info.ClassName}};
    } else {
        object["window"] = nullptr;
    }
    // The cursor's place in the picture delivered, which may be smaller than the copy.
    if (delivered.CursorDrawn)
        object["cursor"] = {static_cast<int32_t>(delivered.CursorX * delivered.Scale),
                            static_cast<int32_t>(delivered.CursorY * delivered.Scale)};
    else
        object["cursor"] = nullptr;
    object["bytes"] = delivered.Bytes;
    return object;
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
