// Streams and data shared by the adapter tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace pg::ztest {

// A memory stream that records every Write and, once `Budget` bytes have
// been accepted, takes fewer bytes than it is given (as a full disk would).
class RecordingStream : public TMemoryStream {
public:
    int64_t Budget = INT64_MAX;
    std::vector<int32_t> Writes;

    int32_t Write(const void* buffer, int32_t count) override {
        Writes.push_back(count);
        const int64_t take = count < Budget ? count : Budget;
        Budget -= take;
        return TMemoryStream::Write(buffer, static_cast<int32_t>(take));
    }
};

// Bytes that deflate can hardly shrink.
inline std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng() >> 24);
    return out;
}

// Bytes with some structure, so that the compressed form is much shorter.
inline std::vector<uint8_t> PatternBytes(size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 7) / 3 + (i >> 9));
    return out;
}

// zlib's own one-shot compression, the oracle for the decompression tests.
inline std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) return {};
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> ZlibUncompress(const std::vector<uint8_t>& packed, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> Contents(TMemoryStream& stream) {
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

inline void Append(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Fails unless `action` throws an E carrying exactly `message`.
template <typename E, typename F>
void ExpectRaise(F&& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace pg::ztest
