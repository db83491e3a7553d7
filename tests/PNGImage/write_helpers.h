// Helpers of the writing-side tests: hand-built chunk streams, zlib and
// libpng as independent oracles.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"
#include "support/LibpngReader.h"
#include "support/PngBuilder.h"

namespace pgtest {

using Bytes = std::vector<uint8_t>;
using pg::support::BE32;
using pg::support::Concat;
using pg::support::Decoded;
using pg::support::DecodeWithLibpng;
using pg::support::Inflate;

// One framed chunk; badCRC spoils its CRC by one bit.
inline Bytes Frame(const std::string& type, const Bytes& body, bool badCRC = false) {
    using pg::support::ChunkCrc;
    return pg::support::Chunk(type, body,
                              badCRC ? std::optional<uint32_t>(ChunkCrc(type, body) ^ 1) : std::nullopt);
}

inline Bytes Signature() { return pg::support::PngSignature(); }

inline void Put(pg::TMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
    stream.SetPosition(0);
}

inline Bytes Take(pg::TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

inline Bytes Save(pg::TGraphic& image) {
    pg::TMemoryStream out;
    image.SaveToStream(out);
    return Take(out);
}

struct Chunk {
    std::string Type;
    Bytes Body;
};

// Splits a written PNG stream into its chunks, checking the frame.
inline std::vector<Chunk> Chunks(const Bytes& png) {
    std::vector<Chunk> out;
    EXPECT_GE(png.size(), 8u);
    if (png.size() < 8 || !std::equal(png.begin(), png.begin() + 8, pg::PNGSignature)) {
        ADD_FAILURE() << "no signature";
        return out;
    }
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t n = (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) | (uint32_t(png[at + 2]) << 8) |
                           png[at + 3];
        Chunk c;
        c.Type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        c.Body.assign(png.begin() + long(at) + 8, png.begin() + long(at + 8 + n));
        out.push_back(c);
        at += 12 + n;
    }
    EXPECT_EQ(at, png.size());
    return out;
}

inline std::string Types(const std::vector<Chunk>& chunks) {
    std::string s;
    for (const Chunk& c : chunks) s += (s.empty() ? "" : " ") + c.Type;
    return s;
}

// The uncompressed image data of a written stream.
inline Bytes ImageData(const Bytes& png) {
    Bytes z;
    for (const Chunk& c : Chunks(png))
        if (c.Type == "IDAT") z.insert(z.end(), c.Body.begin(), c.Body.end());
    return Inflate(z);
}

// The codec's message for a text of its string table.
inline std::string Message(const std::string& text) {
    return "Portable Graphics Network format handler error\r\n\r\n" + text;
}

// The message of the codec error that f raises, or a note that it raised none.
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const pg::EPNGImageException& e) {
        return e.Message();
    }
    return "(no EPNGImageException)";
}

inline pg::TChunkIHDR& HeaderOf(pg::TPNGImage& image) {
    return static_cast<pg::TChunkIHDR&>(image.Chunks().Item(0));
}

}  // namespace pgtest
