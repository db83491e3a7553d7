#include "CmdLineHelper/CmdLineHelper.h"

#include <cstring>

#include "platform/System.h"

namespace pg {

namespace {

constexpr uint32_t kModuleNameBufferSize = 261;

bool IsWhitespace(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

// One character forward through the platform's code page. The step is kept
// inside the string: it always moves at least one byte off a non-NUL byte
// (a step that does not move would loop forever) and never goes past the
// terminating NUL, even if a lead byte stands right before it.
const char* Step(const char* p) {
    if (*p == '\0') return p;
    const char* next = Platform().CharNextA(p);
    if (next == nullptr || next <= p) return p + 1;
    for (const char* q = p + 1; q < next; ++q) {
        if (*q == '\0') return q;
    }
    return next;
}

class TEmitter {
public:
    explicit TEmitter(char* destination) : destination_(destination) {}
    void Emit(const char* bytes, size_t count) {
        if (destination_ != nullptr) std::memcpy(destination_ + count_, bytes, count);
        count_ += count;
    }
    void EmitRepeated(char c, size_t count) {
        if (destination_ != nullptr) std::memset(destination_ + count_, c, count);
        count_ += count;
    }
    size_t Count() const { return count_; }

private:
    char* destination_;
    size_t count_ = 0;
};

}  // namespace

bool NextToken(const char*& cursor, char* destination, size_t* length) {
    if (length != nullptr) *length = 0;
    if (cursor == nullptr) return false;

    while (IsWhitespace(*cursor)) cursor = Step(cursor);
    if (*cursor == '\0') return false;

    bool inside = false;
    TEmitter out(destination);
    while (*cursor != '\0') {
        const char c = *cursor;
        if (c == '\\') {
            size_t run = 0;
            while (*cursor == '\\') {
                ++run;
                cursor = Step(cursor);
            }
            if (*cursor == '"') {
                out.EmitRepeated('\\', run / 2);
                if (run % 2 == 1) {
                    out.Emit("\"", 1);
                    cursor = Step(cursor);
                }
                // An even run leaves the quote for the next pass, where it toggles.
            } else {
                out.EmitRepeated('\\', run);
            }
        } else if (c == '"') {
            inside = !inside;
            cursor = Step(cursor);
        } else if (IsWhitespace(c) && !inside) {
            break;
        } else {
            const char* next = Step(cursor);
            out.Emit(cursor, static_cast<size_t>(next - cursor));
            cursor = next;
        }
    }
    if (length != nullptr) *length = out.Count();
    return true;
}

int32_t ParamCountEx() {
    const char* cursor = Platform().GetCommandLineA();
    NextToken(cursor, nullptr, nullptr);  // the program name
    int32_t count = 0;
    while (NextToken(cursor, nullptr, nullptr)) ++count;
    return count;
}

std::string ParamStrEx(int32_t index) {
    std::string result;
    if (index <= 0) {
        char buffer[kModuleNameBufferSize] = {};
        const uint32_t reported = Platform().GetModuleFileNameA(buffer, kModuleNameBufferSize);
        // A path that does not fit is reported with the full buffer size, and
        // the buffer then may end in a NUL (or in nothing at all): take the
        // bytes up to the first NUL within what was reported.
        const size_t limit = reported < kModuleNameBufferSize ? reported : kModuleNameBufferSize;
        result.assign(buffer, strnlen(buffer, limit));
        return result;
    }

    const char* cursor = Platform().GetCommandLineA();
    NextToken(cursor, nullptr, nullptr);  // the program name
    for (int32_t k = 1; k < index; ++k) {
        if (!NextToken(cursor, nullptr, nullptr)) return result;
    }
    const char* probe = cursor;
    size_t length = 0;
    if (!NextToken(probe, nullptr, &length)) return result;
    result.resize(length);
    NextToken(cursor, result.data(), nullptr);
    return result;
}

}  // namespace pg
