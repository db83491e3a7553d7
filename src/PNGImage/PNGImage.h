// The PNG codec: the image class, its chunk model, the scan-line filters,
// the image-data encoder and decoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PNGZLIB/PNGZLIB.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace pg {

PG_DECLARE_EXCEPTION(EPNGImageException, Exception);

// --- the codec's string table -------------------------------------------------
enum : int32_t {
    PNGInvalidFileHeader = 65266,
    PNGInvalidChunkIndex = 65267,
    PNGInvalidChunkClassIndex = 65268,
    PNGInvalidCRC = 65269,
    PNGMissingIHDR = 65270,
    PNGNoImageData = 65271,
    PNGInvalidPalette = 65272,
    PNGUnknownColorType = 65273,
    PNGUnknownFilterType = 65274,
    PNGUnknownInterlace = 65275,
    PNGUnknownCriticalChunk = 65276,
    PNGMissingPalette = 65277,
    PNGNotRGBTransparency = 65278,
    PNGChunkNotInList = 65279,
};
// The text of a string-table number (empty for an unknown number).
const char* PNGString(int32_t number);
// Raises EPNGImageException with "Portable Graphics Network format handler
// error" CR LF CR LF text.
[[noreturn]] void RaisePNGError(const std::string& text);
[[noreturn]] inline void RaisePNGError(int32_t number) { RaisePNGError(std::string(PNGString(number))); }
// Texts of the codec's own checks for which the numbered table has no text.
inline constexpr const char* PNGRowTooLargeText =
    "The image is too large: one of its rows does not fit in memory.";
inline constexpr const char* PNGEmptyRowsText =
    "The image could not be saved because it has rows but a width of 0.";
inline constexpr const char* PNGLayoutMismatchText =
    "The image could not be saved because its header does not describe its pixel format.";
inline constexpr const char* PNGIncompleteTransparencyText =
    "The transparency information of the image is incomplete.";

// --- chunk type codes, CRC, byte order ----------------------------------------
using TChunkName = std::array<char, 4>;  // bytes in file order
constexpr TChunkName ChunkName(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }

extern const uint8_t PNGSignature[8];

uint32_t ByteSwap(uint32_t value);
extern uint32_t CRCTable[256];
extern bool CRCTableComputed;
void MakeCRCTable();
uint32_t UpdateCRC(const TChunkName& typeCode, uint32_t crc, const uint8_t* body, int32_t length);
uint32_t ChunkCRC(const TChunkName& typeCode, const uint8_t* body, int32_t length);

class TPNGImage;
class TChunk;
class TChunkList;
class TChunkIHDR;
class TChunkGAMA;

// A chunk class reference: the class identity and its virtual constructor.
struct TChunkClassInfo {
    const char* ClassName;
    std::unique_ptr<TChunk> (*Create)(TChunkList& owner);
};
using TChunkClass = const TChunkClassInfo*;

// --- the chunk base class -------------------------------------------------------
class TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    // Base creation: empty body, owner set, type code looked up from the class.
    explicit TChunk(TChunkList& owner) : TChunk(owner, &ClassInfo) {}
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The exact class of this object.
    TChunkClass ClassType() const { return class_; }

    // Virtual operations, in slot order after the constructor.
    virtual void AfterLoad() {}
    virtual void Assign(const TChunk& source);
    virtual void SaveToStream(TStream& stream);

    TChunkList& Owner() const { return owner_; }
    TMemoryStream& Data() { return data_; }
    const TMemoryStream& Data() const { return data_; }
    const TChunkName& ChunkType() const { return chunkType_; }
    void SetChunkType(const TChunkName& value) { chunkType_ = value; }

    TPNGImage& Image() const;
    TChunkIHDR& Header() const;       // chunk 0 of the owner list
    TChunkGAMA* GammaChunk() const;   // first chunk of exactly class TChunkGAMA, or null
    int32_t Index() const;

protected:
    TChunk(TChunkList& owner, TChunkClass cls);

private:
    TChunkList& owner_;
    TChunkClass class_;
    TMemoryStream data_;
    TChunkName chunkType_{};
};

// --- the chunk list -------------------------------------------------------------
class TChunkList {
public:
    explicit TChunkList(TPNGImage& image) : image_(image) {}
    ~TChunkList();
    TChunkList(const TChunkList&) = delete;
    TChunkList& operator=(const TChunkList&) = delete;

    TPNGImage& Image() const { return image_; }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TChunk& Item(int32_t index) const;
    TChunk& Add(std::unique_ptr<TChunk> chunk);
    TChunk& AddNew(TChunkClass chunkClass);
    void Remove(TChunk& chunk);
    int32_t IndexOf(const TChunk* chunk) const;
    int32_t IndexOfClass(TChunkClass chunkClass) const;
    void Move(int32_t curIndex, int32_t newIndex);
    void Clear();
    TChunk& LoadChunk(TStream& stream);

private:
    TPNGImage& image_;
    std::vector<std::unique_ptr<TChunk>> items_;
};

// --- the chunk class registry ---------------------------------------------------
struct TChunkClassEntry {
    TChunkName TypeCode;
    TChunkClass ChunkClass;
};

class TChunkClasses {
public:
    int32_t Add(const TChunkName& typeCode, TChunkClass chunkClass);
    int32_t Count() const;
    TChunkClassEntry Item(int32_t index) const;
    int32_t IndexOfClass(TChunkClass chunkClass) const;
    int32_t IndexOfType(const TChunkName& typeCode) const;

private:
    std::unique_ptr<std::vector<TChunkClassEntry>> entries_;  // created on the first Add
};

// The one registry; exists while the codec's unit is started.
extern TChunkClasses* ChunkClasses;
void RegisterChunk(const TChunkName& typeCode, TChunkClass chunkClass);

// --- header and end chunks --------------------------------------------------------
class TChunkIHDR final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkIHDR(TChunkList& owner);
    void SaveToStream(TStream& stream) override;

    uint32_t Width() const;
    uint32_t Height() const;
    void SetWidth(uint32_t value);
    void SetHeight(uint32_t value);
    // Field 0 bit depth, 1 colour type, 2 compression, 3 filter, 4 interlace.
    uint8_t HeaderByte(int32_t field) const;
    void SetHeaderByte(int32_t field, uint8_t value);
};

class TChunkIEND final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkIEND(TChunkList& owner) : TChunk(owner, &ClassInfo) {}
};

// --- palette, transparency, gamma and text chunks -----------------------------------
class TChunkPLTE final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkPLTE(TChunkList& owner) : TChunk(owner, &ClassInfo) {}
    ~TChunkPLTE() override;
    void SaveToStream(TStream& stream) override;
    // Builds a palette from the body, keeps it in PaletteHandle and returns it.
    PaletteHandle BuildPalette();
    PaletteHandle GetPaletteHandle() const { return paletteHandle_; }

private:
    void ReleasePalette();
    PaletteHandle paletteHandle_ = 0;
};

class TChunkTRNS final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkTRNS(TChunkList& owner) : TChunk(owner, &ClassInfo) {}
    void SaveToStream(TStream& stream) override;
    TColor StoredColor() const;
};

class TChunkGAMA final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkGAMA(TChunkList& owner);
    void AfterLoad() override;
    void Assign(const TChunk& source) override;

    uint32_t Gamma() const;
    void SetGamma(uint32_t value);

    uint8_t GammaTable[256] = {};         // stored sample -> shown sample (reading)
    uint8_t InverseGammaTable[256] = {};  // shown sample -> stored sample (writing)
};

class TChunkTEXT final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkTEXT(TChunkList& owner);
};

// --- image data -------------------------------------------------------------------
class TChunkIDAT final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkIDAT(TChunkList& owner) : TChunk(owner, &ClassInfo) {}

    // Writing: encode the image's rows into Data, then frame it.
    void SaveToStream(TStream& stream) override;
    void EncodeImage();
    // Fills the slots of the filter types in the image's Filters, copies row
    // into slot 0, returns the filter type to write.
    uint8_t FilterRow(const uint8_t* row, uint8_t* const slots[5], int32_t pixelBytes, int32_t rowBytes);

    // Reading: decode Data into the image's bitmap.
    void AfterLoad() override;
    void PrepareBitmap();
    void UnfilterRow(uint8_t filterType, uint8_t* row, int32_t length, int32_t distance, const uint8_t* previous);
    void StoreRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t length);
    void StorePassRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t pass, int32_t length,
                      int32_t columnStep, int32_t firstColumn);

    // Layout from the header chunk.
    int32_t RowBytes() const;
    int32_t PixelBytes() const;
};

// Scan-line helpers shared by the encoder and the decoder.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c);
// Row size for a width, bit depth and colour type, in 64 bits so that no width
// wraps; -1 for a colour type outside 0, 2, 3, 4 and 6.
int64_t RowBytesFor(uint32_t width, uint8_t bitDepth, uint8_t colorType);
int32_t PixelBytesFor(uint8_t bitDepth, uint8_t colorType);
void RepackSamples(const uint8_t* source, uint8_t* target, int32_t targetBits, int32_t sourceBits, uint8_t columnMask,
                   uint32_t pixelCount);
long double Power(long double base, long double exponent);

// --- the image --------------------------------------------------------------------
class TPNGImage : public TBitmap {
public:
    static const TGraphicClassInfo ClassInfo;
    TPNGImage();
    ~TPNGImage() override;

    TGraphicClass ClassType() const override { return &ClassInfo; }

    TBitmap* Mask() const { return mask_.get(); }
    uint8_t Filters() const { return filters_; }
    void SetFilters(uint8_t value);  // None is always added
    bool Interlacing() const { return interlacing_; }
    void SetInterlacing(bool value) { interlacing_ = value; }
    // Threads that encode the image data when it is saved; 0 (the default)
    // for one per processor. The file does not depend on it.
    int Workers() const { return workers_; }
    void SetWorkers(int value) { workers_ = value > 0 ? value : 0; }
    TChunkList& Chunks() { return *chunks_; }
    const TChunkList& Chunks() const { return *chunks_; }

    void ResetChunks();
    TChunk& InsertChunk(TChunkClass chunkClass, int32_t position);

    void Assign(const TGraphic& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

private:
    std::unique_ptr<TBitmap> mask_;
    uint8_t filters_ = 27;
    bool interlacing_ = false;
    int workers_ = 0;
    std::unique_ptr<TChunkList> chunks_;
};

}  // namespace pg
