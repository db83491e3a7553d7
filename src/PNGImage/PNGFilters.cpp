// Scan-line layout: row sizes and filter distance, the one source of these
// rules for the header check, the encoder and the decoder. (The Paeth
// predictor is inline in PNGImage.h, so that the filter loops can use it.)
#include "PNGImage/PNGImage.h"

namespace pg {

int64_t RowBytesFor(uint32_t width, uint8_t bitDepth, uint8_t colorType) {
    const int64_t bits = int64_t{bitDepth} * int64_t{width};
    switch (static_cast<TColorType>(colorType)) {
        case TColorType::Grey:
        case TColorType::Palette: return (bits + 7) / 8;
        case TColorType::RGB: return (3 * bits) / 8;
        case TColorType::GreyAlpha: return (2 * bits) / 8;
        case TColorType::RGBAlpha: return (4 * bits) / 8;
    }
    return -1;
}

int32_t PixelBytesFor(uint8_t bitDepth, uint8_t colorType) {
    int32_t bytes;
    switch (static_cast<TColorType>(colorType)) {
        case TColorType::Grey: bytes = bitDepth / 8; break;
        case TColorType::Palette: return 1;
        case TColorType::RGB: bytes = (3 * bitDepth) / 8; break;
        case TColorType::GreyAlpha: bytes = (2 * bitDepth) / 8; break;
        case TColorType::RGBAlpha: bytes = (4 * bitDepth) / 8; break;
        default: return 0;
    }
    // Samples of fewer than 8 bits filter byte by byte.
    return bytes < 1 ? 1 : bytes;
}

int32_t TPNGLayout::RowBytesOf(uint32_t width) const {
    return static_cast<int32_t>(RowBytesFor(width, BitDepth, static_cast<uint8_t>(ColorType)));
}

int32_t TChunkIDAT::RowBytes() const { return Header().CheckedLayout().RowBytes; }

int32_t TChunkIDAT::PixelBytes() const {
    const TChunkIHDR& header = Header();
    return PixelBytesFor(header.HeaderByte(hfBitDepth), header.HeaderByte(hfColorType));
}

}  // namespace pg
