#include "OutputStreams.h"

#include <cstring>

#include "Exception.h"
#include "System.h"

namespace pg {

int32_t TForwardStream::Read(void*, int32_t) { throw EReadError("Stream read error"); }

int32_t TForwardStream::Seek(int32_t offset, uint16_t origin) {
    if (offset != 0 || origin == soFromBeginning) throw EStreamError("Stream seek error");
    return written_;
}

TStdOutStream::TStdOutStream() : piece_(new char[kPiece]) {}

int32_t TStdOutStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    int32_t left = count;
    while (left > 0) {
        if (used_ == kPiece) Flush();
        const int32_t part = left < kPiece - used_ ? left : kPiece - used_;
        std::memcpy(piece_.get() + used_, bytes, static_cast<size_t>(part));
        used_ += part;
        bytes += part;
        left -= part;
    }
    written_ += count;
    return count;
}

void TStdOutStream::Flush() {
    if (used_ == 0) return;
    Platform().WriteStdOut(piece_.get(), static_cast<size_t>(used_));
    used_ = 0;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes as the four characters of their group.
void EncodeQuantum(char* out, uint8_t a, uint8_t b, uint8_t c) {
    const uint32_t bits = (uint32_t{a} << 16) | (uint32_t{b} << 8) | c;
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[(bits >> 12) & 63];
    out[2] = kAlphabet[(bits >> 6) & 63];
    out[3] = kAlphabet[bits & 63];
}

void AppendQuantum(std::string& text, uint8_t a, uint8_t b, uint8_t c) {
    char quantum[4];
    EncodeQuantum(quantum, a, b, c);
    text.append(quantum, 4);
}

}  // namespace

int32_t TBase64Stream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint8_t* const end = bytes + count;
    // Room for this write's text at once: a large write (a PNG's image data
    // comes in one) then lands without the text being moved again.
    const size_t needed = text_.size() + (static_cast<size_t>(count) + 2) / 3 * 4 + 4;
    if (needed > text_.capacity()) text_.reserve(needed > 2 * text_.capacity() ? needed : 2 * text_.capacity());
    // Complete the group of three begun by the last write.
    if (pendingCount_ == 1 && bytes < end) {
        pending_[1] = *bytes++;
        pendingCount_ = 2;
    }
    if (pendingCount_ == 2 && bytes < end) {
        AppendQuantum(text_, pending_[0], pending_[1], *bytes++);
        pendingCount_ = 0;
    }
    if (pendingCount_ == 0) {
        // Straight into the text's room: a picture's megabytes pass here,
        // and an append per group of three would check the room each time.
        const size_t groups = static_cast<size_t>(end - bytes) / 3;
        const size_t at = text_.size();
        text_.resize(at + groups * 4);
        char* out = text_.data() + at;
        for (size_t k = 0; k < groups; ++k, bytes += 3, out += 4) EncodeQuantum(out, bytes[0], bytes[1], bytes[2]);
        // One or two bytes left over wait for the next write.
        pendingCount_ = static_cast<int>(end - bytes);
        if (pendingCount_ > 0) pending_[0] = bytes[0];
        if (pendingCount_ > 1) pending_[1] = bytes[1];
    }
    written_ += count;
    return count;
}

void TBase64Stream::Finish() {
    if (pendingCount_ == 0) return;
    const size_t at = text_.size();
    AppendQuantum(text_, pending_[0], pendingCount_ == 2 ? pending_[1] : 0, 0);
    text_[at + 3] = '=';
    if (pendingCount_ == 1) text_[at + 2] = '=';
    pendingCount_ = 0;
}

}  // namespace pg

namespace pg {

int32_t TBudgetStream::Write(const void* buffer, int32_t count) {
    if (count > 0 && int64_t{position_} + count > budget_) throw EStreamFull("The picture is larger than its budget");
    return TMemoryStream::Write(buffer, count);
}

int64_t TBudgetStream::Room() { return budget_ > position_ ? budget_ - position_ : 0; }

}  // namespace pg
