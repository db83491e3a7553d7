// libFuzzer target: any bytes through TPNGImage::LoadFromStream. A load
// either succeeds or raises one of the program's exceptions; anything else
// (a crash, a sanitizer report, a leak, a foreign exception) is a finding.
//
// Built twice. The throughput build keeps to small images and inputs. The
// hostile build (PIXGRAB_FUZZ_HOSTILE) takes every header and inputs of many
// small chunks, bounded only by the image's own pixel limit, and runs with a
// tight time and memory limit: a unit that takes long or much memory is a
// finding too, and so is an image that keeps more than its input can pay
// for: a small multiple of its size for the chunks, and for the pixels no
// more than the input's bytes can inflate to.
#include <sanitizer/allocator_interface.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "PNGImage/PNGImage.h"

namespace {

// Headers that pass the decoder's size checks may still ask for up to 2 GiB
// of bitmap; the unit tests cover those sizes, the fuzzer keeps to images of
// at most 1 Mi pixels so that it stays within its memory limit. The header
// is the first chunk; bytes the chunk does not hold are zero, as the header
// chunk presets them.
[[maybe_unused]] bool DeclaresHugeImage(const uint8_t* data, size_t size) {
    if (size < 16 || data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R') return false;
    const uint32_t length = (uint32_t{data[8]} << 24) | (uint32_t{data[9]} << 16) | (uint32_t{data[10]} << 8) | data[11];
    uint8_t body[8] = {};
    for (size_t i = 0; i < 8 && i < length && 16 + i < size; ++i) body[i] = data[16 + i];
    const uint64_t width = (uint64_t{body[0]} << 24) | (uint64_t{body[1]} << 16) | (uint64_t{body[2]} << 8) | body[3];
    const uint64_t height = (uint64_t{body[4]} << 24) | (uint64_t{body[5]} << 16) | (uint64_t{body[6]} << 8) | body[7];
    // A width or height of 0 still counts as 1: the other side alone can be huge.
    return std::max<uint64_t>(width, 1) * std::max<uint64_t>(height, 1) > (uint64_t{1} << 20);
}

uint32_t BigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Random bytes rarely carry a right CRC or a valid zlib stream, so two of
// every three inputs are repaired before loading: every complete chunk gets
// its right CRC, and in the third mode the bytes of each image-data chunk
// are taken as uncompressed rows and deflated first. The first mode leaves
// the input as it is, so the checks themselves are fuzzed too.
std::vector<uint8_t> Repair(const uint8_t* data, size_t size, bool deflateImageData) {
    std::vector<uint8_t> out(data, data + (size < 8 ? size : 8));
    size_t at = 8;
    while (at + 12 <= size) {
        const uint32_t length = BigEndian(data + at);
        if (length > size - at - 12) break;
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + 8;
        std::vector<uint8_t> packed;
        if (deflateImageData && type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') {
            uLongf packedSize = compressBound(length);
            packed.resize(packedSize);
            if (compress2(packed.data(), &packedSize, body, length, 1) != Z_OK) return out;
            packed.resize(packedSize);
        } else {
            packed.assign(body, body + length);
        }
        PutBigEndian(out, static_cast<uint32_t>(packed.size()));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), packed.begin(), packed.end());
        uLong crc = crc32(0L, type, 4);
        if (!packed.empty()) crc = crc32(crc, packed.data(), static_cast<uInt>(packed.size()));
        PutBigEndian(out, static_cast<uint32_t>(crc));
        at += 12 + length;
    }
    out.insert(out.end(), data + (at < size ? at : size), data + size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
#if !defined(PIXGRAB_FUZZ_HOSTILE)
    if (DeclaresHugeImage(data, size)) return 0;
#endif
    std::vector<uint8_t> input(data, data + size);
    if (size % 3 != 0) input = Repair(data, size, size % 3 == 2);
    pg::TMemoryStream stream;
    if (!input.empty()) stream.WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
    stream.SetPosition(0);
#if defined(PIXGRAB_FUZZ_HOSTILE)
    const size_t before = __sanitizer_get_current_allocated_bytes();
#endif
    pg::TPNGImage image;
    image.OnProgress = [](pg::TGraphic&, pg::TProgressStage, uint8_t percent, bool, const pg::TRect&,
                          const std::string&) {
        if (percent > 100) __builtin_trap();
    };
    try {
        image.LoadFromStream(stream);
        // What was decoded must be readable row by row.
        volatile uint8_t sink = 0;
        for (int32_t y = 0; y < image.Height() && image.Width() > 0; ++y) sink = sink + image.ScanLine(y)[0];
    } catch (const pg::Exception&) {
        // The codec's, zlib's, the stream's or the bitmap's error: expected.
    } catch (const std::bad_alloc&) {
    }
#if defined(PIXGRAB_FUZZ_HOSTILE)
    // What the image holds after the load, read in full or in part: its
    // chunks (an object and the body of each; a chunk is 12 bytes or more
    // of input) and its pixels, which its image data has to pay for. Deflate
    // gives at most 1032 bytes for one of its data, and a bitmap row takes at
    // most twice the bytes of its row in the image data with the filter-type
    // byte (2-bit samples are widened to 4 bits, and a row of 1 byte and its
    // filter-type byte is padded to 4). The fixed costs (the palette, the
    // objects of the image and its bitmap) stay below a mebibyte.
    constexpr size_t kPerInputByte = 64;
    constexpr size_t kBitmapPerInflatedByte = 2;
    constexpr size_t kPixelsPerInputByte = kBitmapPerInflatedByte * size_t{pg::PNGMostInflatedPerByte};
    const size_t held = __sanitizer_get_current_allocated_bytes() - before;
    if (held > (kPerInputByte + kPixelsPerInputByte) * size + (size_t{1} << 20)) __builtin_trap();
#endif
    return 0;
}
