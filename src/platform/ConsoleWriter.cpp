#include "ConsoleWriter.h"

namespace pg {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The smallest piece a refused write is cut down to before it counts as failed.
constexpr size_t kSmallestPiece = 64;

}  // namespace

size_t ConsolePieceLength(const char16_t* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    if (limit > 1 && IsHighSurrogate(text[limit - 1])) return limit - 1;
    return limit;
}

bool WriteConsoleText(const char16_t* text, size_t length, const TConsoleWrite& write) {
    size_t limit = kConsolePiece;
    while (length > 0) {
        const size_t piece = ConsolePieceLength(text, length, limit);
        size_t written = 0;
        if (!write(text, piece, written)) {
            if (limit <= kSmallestPiece) return false;
            limit /= 2;
            continue;
        }
        if (written == 0) return false;  // a console that takes nothing would be asked forever
        if (written > piece) written = piece;
        text += written;
        length -= written;
    }
    return true;
}

}  // namespace pg
