// Scan-line layout: row sizes, filter distance and the Paeth predictor, the
// one source of these rules for the encoder and the decoder.
#include <cstdlib>

#include "PNGImage/PNGImage.h"

namespace pg {

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int{a} + int{b} - int{c};
    const int pa = std::abs(p - int{a});
    const int pb = std::abs(p - int{b});
    const int pc = std::abs(p - int{c});
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

int64_t RowBytesFor(uint32_t width, uint8_t bitDepth, uint8_t colorType) {
    const int64_t bits = int64_t{bitDepth} * int64_t{width};
    switch (colorType) {
        case 0:
        case 3: return (bits + 7) / 8;
        case 2: return (3 * bits) / 8;
        case 4: return (2 * bits) / 8;
        case 6: return (4 * bits) / 8;
        default: return -1;
    }
}

int32_t PixelBytesFor(uint8_t bitDepth, uint8_t colorType) {
    int32_t bytes;
    switch (colorType) {
        case 0: bytes = bitDepth / 8; break;
        case 3: return 1;
        case 2: bytes = (3 * bitDepth) / 8; break;
        case 4: bytes = (2 * bitDepth) / 8; break;
        case 6: bytes = (4 * bitDepth) / 8; break;
        default: return 0;
    }
    // Samples of fewer than 8 bits filter byte by byte.
    return bytes < 1 ? 1 : bytes;
}

int32_t TChunkIDAT::RowBytes() const {
    const TChunkIHDR& header = Header();
    const int64_t bytes = RowBytesFor(header.Width(), header.HeaderByte(0), header.HeaderByte(1));
    if (bytes < 0) RaisePNGError(PNGUnknownColorType);
    // A row and its filter-type byte must fit in one 32-bit sized buffer.
    if (bytes > int64_t{INT32_MAX} - 1) RaisePNGError(PNGRowTooLargeText);
    return static_cast<int32_t>(bytes);
}

int32_t TChunkIDAT::PixelBytes() const {
    const TChunkIHDR& header = Header();
    return PixelBytesFor(header.HeaderByte(0), header.HeaderByte(1));
}

}  // namespace pg
