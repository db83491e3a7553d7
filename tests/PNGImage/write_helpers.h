// Helpers of the writing-side tests: hand-built chunk streams, zlib and
// libpng as independent oracles.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"

namespace pgtest {

using Bytes = std::vector<uint8_t>;

inline Bytes BE32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// One framed chunk; the CRC from zlib unless one is given.
inline Bytes Frame(const std::string& type, const Bytes& body, bool badCRC = false) {
    Bytes out = BE32(uint32_t(body.size()));
    for (size_t i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
    out.reserve(out.size() + body.size() + 4);
    for (uint8_t b : body) out.push_back(b);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!body.empty()) crc = crc32(crc, body.data(), uInt(body.size()));
    if (badCRC) crc ^= 1;
    const Bytes c = BE32(uint32_t(crc));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Signature() { return Bytes(pg::PNGSignature, pg::PNGSignature + 8); }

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

inline Bytes Inflate(const Bytes& z) {
    Bytes out(1 << 16);
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = uInt(z.size());
    size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        s.next_out = out.data() + have;
        s.avail_out = uInt(out.size() - have);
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

// The uncompressed image data of a written stream.
inline Bytes ImageData(const Bytes& png) {
    Bytes z;
    for (const Chunk& c : Chunks(png))
        if (c.Type == "IDAT") z.insert(z.end(), c.Body.begin(), c.Body.end());
    return Inflate(z);
}

// libpng's reading of a stream, as red, green, blue bytes.
struct Decoded {
    bool Ok = false;
    std::string Error;
    uint32_t Width = 0, Height = 0;
    Bytes RGB;
};

inline Decoded DecodeWithLibpng(const Bytes& png) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        d.Error = image.message;
        return d;
    }
    image.format = PNG_FORMAT_RGB;
    d.Width = image.width;
    d.Height = image.height;
    d.RGB.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.RGB.data(), 0, nullptr)) {
        d.Error = image.message;
        png_image_free(&image);
        return d;
    }
    d.Ok = true;
    return d;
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
