// PNG streams put together by hand: big-endian numbers, framed chunks with
// zlib's CRC (or a chosen wrong one), the signature, and zlib both ways. The
// tests build broken and unusual streams with these, which no encoder would
// write.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pg::support {

using Bytes = std::vector<uint8_t>;

// Big-endian, as PNG stores every number; the four bytes go in at once.
inline void PutUInt32(Bytes& out, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

inline Bytes BE32(uint32_t v) {
    Bytes out;
    PutUInt32(out, v);
    return out;
}

// The CRC a chunk of that type and body must carry.
inline uint32_t ChunkCrc(const std::string& type, const Bytes& body) {
    uLong sum = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!body.empty()) sum = crc32(sum, body.data(), static_cast<uInt>(body.size()));
    return static_cast<uint32_t>(sum);
}

// One framed chunk: length, type, body, and the right CRC unless one is given.
inline Bytes Chunk(const std::string& type, const Bytes& body, std::optional<uint32_t> crc = std::nullopt) {
    Bytes out;
    out.reserve(body.size() + 12);
    PutUInt32(out, static_cast<uint32_t>(body.size()));
    for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
    out.insert(out.end(), body.begin(), body.end());
    PutUInt32(out, crc.value_or(ChunkCrc(type, body)));
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

// The signature and the chunks in order.
inline Bytes PngStream(std::initializer_list<Bytes> chunks) {
    Bytes out = PngSignature();
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes Deflate(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}

inline Bytes Inflate(const Bytes& z) {
    Bytes out(1 << 16);
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        s.next_out = out.data() + have;
        s.avail_out = static_cast<uInt>(out.size() - have);
        const int rc = inflate(&s, Z_NO_FLUSH);
        have = out.size() - s.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {
            ADD_FAILURE() << "inflate failed " << rc;
            break;
        }
    }
    inflateEnd(&s);
    out.resize(have);
    return out;
}

}  // namespace pg::support
