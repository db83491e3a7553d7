// The PNG codec: the image class, its chunk model, the scan-line filters,
// the image-data encoder and decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PNGZLIB/PNGZLIB.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace pg {

PG_DECLARE_EXCEPTION(EPNGImageException, Exception);

// --- the codec's messages --------------------------------------------------------
// Every text the codec raises is in the table of PNGChunks.cpp: the numbered
// texts that PNGString looks up, and the texts of the codec's own checks.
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
extern const char* const PNGInvalidBitDepthText;
extern const char* const PNGRowTooLargeText;
extern const char* const PNGBitmapTooLargeText;
extern const char* const PNGEmptyImageText;
extern const char* const PNGTooManyPixelsText;
extern const char* const PNGRowMismatchText;
extern const char* const PNGEmptyRowsText;
extern const char* const PNGLayoutMismatchText;
extern const char* const PNGIncompleteTransparencyText;
extern const char* const PNGNoChunkRegistryText;
extern const char* const PNGUnknownCompressionText;
extern const char* const PNGUnknownFilterMethodText;
extern const char* const PNGHeaderLengthText;
extern const char* const PNGInvalidChunkTypeText;
extern const char* const PNGNoFirstRowText;
extern const char* const PNGImageDataTooShortText;
extern const char* const PNGDrawingText;  // the decoder's progress message
// Raises EPNGImageException with "Portable Graphics Network format handler
// error" CR LF CR LF text.
[[noreturn]] void RaisePNGError(const std::string& text);
[[noreturn]] inline void RaisePNGError(int32_t number) { RaisePNGError(std::string(PNGString(number))); }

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

// What the registry and the reader know of a chunk class: its name and a
// factory. A chunk's class is told by comparing these addresses.
struct TChunkClassInfo {
    const char* ClassName;
    std::unique_ptr<TChunk> (*Create)(TChunkList& owner);
};
using TChunkClass = const TChunkClassInfo*;

// --- the chunk base class -------------------------------------------------------
class TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    // A chunk of no particular class; the type code comes from the registry
    // when the class is registered there, else it stays empty.
    explicit TChunk(TChunkList& owner) : TChunk(owner, &ClassInfo) {}
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The exact class of this object.
    TChunkClass ClassType() const { return class_; }

    // Overridden by the chunk classes that interpret their body.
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
    // The first chunk of exactly class TChunkGAMA when its gamma applies
    // (TChunkGAMA::Applies), else null.
    TChunkGAMA* GammaChunk() const;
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
    // Position of the first chunk of that type code, whatever its class, or -1.
    int32_t IndexOfType(const TChunkName& typeCode) const;
    void Move(int32_t curIndex, int32_t newIndex);
    void Clear();
    TChunk& LoadChunk(TStream& stream);
    // The same for a stream known to hold `remaining` more bytes, which it
    // lowers by the bytes it reads: a loader asks the stream for its size
    // once, not after every chunk.
    TChunk& LoadChunk(TStream& stream, int64_t& remaining);

private:
    // Index of the first chunk of the class, or -1. Image-data and gamma
    // chunks are looked up for every one of them that is read, so their
    // first indices are found once and then kept by Add; Remove, Move and
    // Clear forget them.
    int32_t FirstOf(TChunkClass chunkClass);
    // Reads the body and CRC of an image-data chunk after the first onto the
    // end of target's body (the first image-data chunk).
    TChunk& AppendImageData(TChunk& target, const TChunkName& code, TStream& stream, int32_t length,
                            int64_t& remaining);
    void ForgetFirsts() { firstsKnown_ = false; }

    TPNGImage& image_;
    std::vector<std::unique_ptr<TChunk>> items_;
    bool firstsKnown_ = false;
    int32_t firstImageData_ = -1;
    int32_t firstGamma_ = -1;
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

// Field numbers of TChunkIHDR::HeaderByte and SetHeaderByte.
enum THeaderField : int32_t {
    hfBitDepth = 0,
    hfColorType = 1,
    hfCompression = 2,
    hfFilterMethod = 3,
    hfInterlace = 4,
};

// The colour types a PNG header can name.
enum class TColorType : uint8_t {
    Grey = 0,
    RGB = 2,
    Palette = 3,
    GreyAlpha = 4,
    RGBAlpha = 6,
};
bool IsKnownColorType(uint8_t value);

// A colour type and bit depth together.
struct TPNGFormat {
    TColorType ColorType;
    uint8_t BitDepth;
};
// What the writer turns a bitmap format into: palette bitmaps keep their
// depth, every other format is written as 8-bit red, green and blue.
TPNGFormat WrittenFormatOf(TPixelFormat format);

// The header once TChunkIHDR::CheckedLayout has accepted it. The bounds are
// what the code using it relies on: Width and Height fit an int32_t, a row
// with its filter-type byte fits an int32_t buffer, and so every product of
// these values fits an int64_t.
struct TPNGLayout {
    uint32_t Width = 0;        // at most INT32_MAX
    uint32_t Height = 0;       // at most INT32_MAX
    TColorType ColorType = TColorType::Grey;
    uint8_t BitDepth = 8;      // 1, 2, 4, 8 or 16
    uint8_t Interlace = 0;     // 0 or 1 (Adam7)
    int32_t PixelBytes = 1;    // filter distance, 1 to 8
    int32_t RowBytes = 0;      // at most INT32_MAX - 1
    TPixelFormat BitmapFormat = TPixelFormat::pf24bit;  // the decoder's bitmap

    // Bytes of a row of width pixels of this layout (width at most Width, so
    // the result is at most RowBytes).
    int32_t RowBytesOf(uint32_t width) const;
    // What the image data of a whole picture inflates to: every row behind
    // its filter-type byte, summed over the seven passes of an interlaced
    // picture (whose passes without pixels have no rows). Each pixel is in
    // one pass, and a pass row adds its filter-type byte and less than a
    // byte of padding, so this is at most Height x (RowBytes + 4) + 14: the
    // bounds above keep it below 2^63.
    int64_t FilteredBytes() const;
};

// Deflate gives at most 1032 bytes for one of its data (a match of 258 bytes
// coded in two bits), so image data of n bytes inflates to at most 1032 n.
constexpr int64_t PNGMostInflatedPerByte = 1032;

class TChunkIHDR final : public TChunk {
public:
    static const TChunkClassInfo ClassInfo;
    explicit TChunkIHDR(TChunkList& owner);
    void SaveToStream(TStream& stream) override;

    uint32_t Width() const;
    uint32_t Height() const;
    void SetWidth(uint32_t value);
    void SetHeight(uint32_t value);
    // The byte of a THeaderField; 0 for any other number.
    uint8_t HeaderByte(int32_t field) const;
    void SetHeaderByte(int32_t field, uint8_t value);
    bool IsColorType(TColorType type) const { return HeaderByte(hfColorType) == static_cast<uint8_t>(type); }

    // Every rule the codec has about a header, checked in one place: raises
    // the codec's error for the first rule broken, else returns the layout
    // the encoder and the decoder work from.
    TPNGLayout CheckedLayout() const;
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
    // Whether the gamma is the picture's. A gamma of 0 or a body of another
    // length than 4 bytes says nothing; a gamma after the image data comes
    // too late (the PNG standard puts it before, where the rows can use it);
    // and an sRGB or iCCP chunk in the list describes the samples in its
    // stead, wherever it stands (the standard gives them precedence). Such a
    // chunk is not applied and not written, and a load does not keep it.
    bool Applies() const;
    void SaveToStream(TStream& stream) override;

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
    // room: the most bytes the body may have; past it the encoding stops
    // with EStreamFull, as soon as the segments deflated so far pass it.
    void EncodeImage(int64_t room = INT64_MAX);
    // Writes each allowed filter's output for row into that type's slot and
    // returns the type to write. Slot 0 holds the previous raw row on entry
    // and this row on return, ready for the next call.
    uint8_t FilterRow(const uint8_t* row, uint8_t* const slots[5], int32_t pixelBytes, int32_t rowBytes);

    // Reading: decode Data into the image's bitmap.
    void AfterLoad() override;
    void PrepareBitmap();
    void UnfilterRow(uint8_t filterType, uint8_t* row, int32_t length, int32_t distance, const uint8_t* previous);
    void StoreRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t length);
    void StorePassRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t pass, int32_t length,
                      int32_t columnStep, int32_t firstColumn);

    // RowBytes goes through the header's check; PixelBytes is 0 for an
    // unknown colour type.
    int32_t RowBytes() const;
    int32_t PixelBytes() const;
};

// Scan-line helpers shared by the encoder and the decoder.

// The Paeth predictor: of a (left), b (above) and c (upper left), the one
// nearest to a + b - c, ties going to a, then b. Written without branches so
// that the filter and reconstruction loops keep it in registers.
inline int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);          // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);          // |p - b|
    const int pc = std::abs(a + b - 2 * c);  // |p - c|
    const int nearerOfBC = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : nearerOfBC;
}
inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) { return static_cast<uint8_t>(PaethPredictor(a, b, c)); }
// The vector part of the encoder's Paeth filter: writes out[i] for i from bpp
// on, eight positions at a time, and returns the first position left to the
// scalar loop (bpp when the build has no SSE2).
size_t FilterPaethVector(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp);
// The vector part of the decoder's reconstruction: Up (2) for any pixel size
// and Sub (1) at 3 and 4 bytes per pixel. Reconstructs the row from its start
// and returns how many bytes it did (for Sub a whole number of pixels); the
// scalar loops go on from there. 0 for other filters and pixel sizes, and
// when the build has no SSE2.
int32_t UnfilterVector(uint8_t filterType, uint8_t* row, int32_t length, int32_t distance, const uint8_t* previous);
// Row size for a width, bit depth and colour type, in 64 bits so that no width
// wraps; -1 for a colour type outside 0, 2, 3, 4 and 6.
int64_t RowBytesFor(uint32_t width, uint8_t bitDepth, uint8_t colorType);
int32_t PixelBytesFor(uint8_t bitDepth, uint8_t colorType);
void RepackSamples(const uint8_t* source, uint8_t* target, int32_t targetBits, int32_t sourceBits, uint8_t columnMask,
                   uint32_t pixelCount);
long double Power(long double base, long double exponent);

// --- the image --------------------------------------------------------------------

// How the encoder picks each row's filter among those of the image's set.
enum class TFilterChoice : uint8_t {
    // The form with the most bytes that close a run of five equal bytes;
    // ties and rows without runs go to the lower type (None).
    LongestRuns,
    // The form with the smallest sum of its bytes read as signed values
    // (|b| for b < 128, 256 - b above): what most encoders do, and better on
    // smooth pictures such as photographs and wallpapers.
    SmallestSum,
};

class TPNGImage : public TBitmap {
public:
    static const TGraphicClassInfo ClassInfo;
    TPNGImage();
    ~TPNGImage() override;

    TGraphicClass ClassType() const override { return &ClassInfo; }

    TBitmap* Mask() const { return mask_.get(); }
    uint8_t Filters() const { return filters_; }
    void SetFilters(uint8_t value);  // None is always added
    TFilterChoice FilterChoice() const { return filterChoice_; }
    void SetFilterChoice(TFilterChoice value) { filterChoice_ = value; }
    // The zlib level and strategy the image data is deflated with (by
    // default zlib's defaults).
    ZLevel Compression() const { return compression_; }
    void SetCompression(ZLevel value) { compression_ = value; }
    ZStrategy CompressionStrategy() const { return strategy_; }
    void SetCompressionStrategy(ZStrategy value) { strategy_ = value; }
    bool Interlacing() const { return interlacing_; }
    void SetInterlacing(bool value) { interlacing_ = value; }
    // Threads that encode the image data when it is saved; 0 (the default)
    // for one per processor. The file does not depend on it.
    int Workers() const { return workers_; }
    void SetWorkers(int value) { workers_ = value > 0 ? value : 0; }
    TChunkList& Chunks() { return *chunks_; }
    const TChunkList& Chunks() const { return *chunks_; }
    // The most pixels (width times height) the header check lets this image
    // take; a stream of more is refused before its bitmap is allocated.
    static constexpr uint64_t DefaultMaxPixels = uint64_t{1} << 28;  // 16384 x 16384
    uint64_t MaxPixels() const { return maxPixels_; }
    void SetMaxPixels(uint64_t value) { maxPixels_ = value; }

    void ResetChunks();
    TChunk& InsertChunk(TChunkClass chunkClass, int32_t position);

    void Assign(const TGraphic& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

private:
    std::unique_ptr<TBitmap> mask_;
    uint8_t filters_ = 27;
    TFilterChoice filterChoice_ = TFilterChoice::LongestRuns;
    ZLevel compression_ = ZLevel::DefaultCompression;
    ZStrategy strategy_ = ZStrategy::Default;
    bool interlacing_ = false;
    int workers_ = 0;
    uint64_t maxPixels_ = DefaultMaxPixels;
    // The colour type and depth the chunk list was last read or written
    // with; unknown (false) for a list made here.
    bool chunkLayoutKnown_ = false;
    TPNGFormat chunkLayout_{TColorType::Grey, 0};
    std::unique_ptr<TChunkList> chunks_;
};

// Smaller files for more time: every filter type, chosen by the smallest sum,
// and the image data deflated at zlib's best level with the strategy for
// filtered data.
void UseSmallFileEncoding(TPNGImage& image);

// Faster encoding for larger files: fewer filters tried per row and a faster
// way of deflating (see the definition for which). The same pixels, and the
// same file whatever the number of workers.
void UseFastEncoding(TPNGImage& image);

}  // namespace pg
