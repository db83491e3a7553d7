// The process-wide clipboard object.
#include "Graphics.h"

namespace pg {

namespace {

// Another program may hold the clipboard for a moment (a clipboard manager
// reading what was just copied, a remote desktop client passing it on): a few
// tries with growing pauses ride that out. The pauses add up to a little
// under a second, so that a clipboard held for good still ends the run soon.
bool OpenClipboardWithRetries() {
    constexpr uint32_t kFirstPauseMs = 25;
    constexpr uint32_t kAllPausesMs = 800;
    uint32_t waited = 0;
    for (uint32_t pause = kFirstPauseMs;; pause *= 2) {
        if (Platform().OpenClipboard()) return true;
        if (waited + pause > kAllPausesMs) return false;
        Platform().Sleep(pause);
        waited += pause;
    }
}

// Closes the clipboard however the hand-over ends.
class TOpenClipboard {
public:
    TOpenClipboard() {
        if (!OpenClipboardWithRetries()) throw EClipboardException("Cannot open clipboard");
    }
    ~TOpenClipboard() { Platform().CloseClipboard(); }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;
};

}  // namespace

void TClipboard::SetAsHandle(uint16_t format, intptr_t handle) { SetAsHandle(format, handle, nullptr, nullptr, 0); }

void TClipboard::SetAsHandle(uint16_t format, intptr_t handle, const char* formatName, const uint8_t* data,
                             size_t size) {
    // The caller gives a bitmap handle away with this call: when the
    // clipboard does not take it, it is freed here before the error is raised.
    auto release = [&] {
        if (format == CF_BITMAP && handle != 0) Platform().DeleteBitmap(handle);
    };
    bool handedOver = false;
    try {
        TOpenClipboard open;
        Platform().EmptyClipboard();
        handedOver = Platform().SetClipboardData(format, handle);
        // The clipboard owns the handle once it took it; the bytes are copied.
        if (handedOver && formatName != nullptr && !Platform().SetClipboardBytes(formatName, data, size)) {
            // Half a picture is not left behind: what the other format
            // would give is not what was asked.
            Platform().EmptyClipboard();
            throw EClipboardException(std::string("Cannot set clipboard data (") + formatName + ")");
        }
    } catch (...) {
        if (!handedOver) release();
        throw;
    }
    if (handedOver) return;
    release();
    throw EClipboardException("Cannot set clipboard data");
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

}  // namespace pg
