// The process-wide clipboard object.
#include "Graphics.h"

namespace pg {

namespace {

// Closes the clipboard however the hand-over ends.
class TOpenClipboard {
public:
    TOpenClipboard() {
        if (!Platform().OpenClipboard()) throw EClipboardException("Cannot open clipboard");
    }
    ~TOpenClipboard() { Platform().CloseClipboard(); }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;
};

}  // namespace

void TClipboard::SetAsHandle(uint16_t format, intptr_t handle) {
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
    } catch (...) {
        release();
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
