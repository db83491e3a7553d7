// The chunk CRC. This is the one file of the codec that calls zlib directly:
// the image data goes through the adapters in PNGZLIB.
#include <zlib.h>

#include "PNGImage/PNGImage.h"

namespace pg {

uint32_t CRCTable[256];
bool CRCTableComputed = false;

void MakeCRCTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        CRCTable[n] = c;
    }
    CRCTableComputed = true;
}

// zlib's CRC-32 is the chunk CRC (same polynomial, same register) and works
// on several bytes per step, so type and body both go through it; CRCTable is
// kept only for callers that want the table itself. zlib takes and returns
// the register complemented.
uint32_t UpdateCRC(const TChunkName& typeCode, uint32_t crc, const uint8_t* body, int32_t length) {
    uLong z = static_cast<uint32_t>(~crc);
    z = crc32(z, reinterpret_cast<const Bytef*>(typeCode.data()), 4);
    if (length > 0) z = crc32(z, body, static_cast<uInt>(length));
    return ~static_cast<uint32_t>(z);
}

uint32_t ChunkCRC(const TChunkName& typeCode, const uint8_t* body, int32_t length) {
    return UpdateCRC(typeCode, 0xFFFFFFFFu, body, length) ^ 0xFFFFFFFFu;
}

}  // namespace pg
