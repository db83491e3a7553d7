// The chunk model of the PNG codec: the codec's string table and error,
// the chunk CRC, the chunk base class, the chunk list with the chunk reader,
// and the process-wide registry of chunk classes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "PNGImage/PNGImage.h"

namespace pg {

// --- the codec's messages ------------------------------------------------------
// The numbered texts come first, then those of the codec's own checks, which
// have no number.

namespace {

struct TStringEntry {
    int32_t Number;
    const char* Text;
};

constexpr TStringEntry StringTable[] = {
    {PNGInvalidFileHeader, "Invalid Portable Graphics Network image, it has an invalid file header."},
    {PNGInvalidChunkIndex, "The chunk index especified is out of the range."},
    {PNGInvalidChunkClassIndex, "The chunk class index especified is  out of range."},
    {PNGInvalidCRC, "Can't read the PNG image, it has corrupted data. "},
    {PNGMissingIHDR,
     "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk."},
    {PNGNoImageData, "The current image being loaded has no data and could not be loaded."},
    {PNGInvalidPalette, "The current image being loaded has an invalid palette!"},
    {PNGUnknownColorType, "Could not read the image because it has an unknown color type."},
    {PNGUnknownFilterType, "The image could not be loaded because it uses an unknown set of filter types."},
    {PNGUnknownInterlace, "The image has an unknown interlace method."},
    {PNGUnknownCriticalChunk,
     "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder."},
    {PNGMissingPalette, "The current image requeries a palette but it is not avaliable."},
    {PNGNotRGBTransparency,
     "Can not get transparency information because the current image color type is not RGB (value 3)"},
    {PNGChunkNotInList,
     "The especified chunk is not inside the chunk list containing the method being used. The funcion could "
     "not be completed."},
};

}  // namespace

const char* const PNGInvalidBitDepthText = "The image could not be loaded because it has an invalid bit depth.";
const char* const PNGRowTooLargeText = "The image is too large: one of its rows does not fit in memory.";
const char* const PNGBitmapTooLargeText = "The image is too large: its bitmap does not fit in memory.";
const char* const PNGEmptyImageText = "The image header is invalid: its width or its height is 0.";
const char* const PNGTooManyPixelsText = "The image has more pixels than the limit set for it:";
const char* const PNGRowMismatchText = "A row of the image does not match the layout of its header.";
const char* const PNGEmptyRowsText = "The image could not be saved because it has rows but a width of 0.";
const char* const PNGLayoutMismatchText =
    "The image could not be saved because its header does not describe its pixel format.";
const char* const PNGIncompleteTransparencyText = "The transparency information of the image is incomplete.";
const char* const PNGNoChunkRegistryText = "The chunk class registry does not exist.";
const char* const PNGUnknownCompressionText =
    "The image could not be loaded because it has an unknown compression method.";
const char* const PNGUnknownFilterMethodText = "The image could not be loaded because it has an unknown filter method.";
const char* const PNGHeaderLengthText = "The image header is invalid: it is not 13 bytes long.";
const char* const PNGInvalidChunkTypeText = "The image has a chunk whose type is not four letters.";
const char* const PNGNoFirstRowText = "The image data ends before the first row.";
const char* const PNGImageDataTooShortText = "The image data is too short for the picture's size.";
const char* const PNGDrawingText = "Drawing...";

const char* PNGString(int32_t number) {
    for (const TStringEntry& entry : StringTable) {
        if (entry.Number == number) return entry.Text;
    }
    return "";
}

void RaisePNGError(const std::string& text) {
    // The blank line keeps the codec's heading apart from the reason when the
    // message is shown as it is.
    throw EPNGImageException(std::string("Portable Graphics Network format handler error") + "\r\n\r\n" + text);
}

// --- signature, byte order -------------------------------------------------

const uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t ByteSwap(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}


namespace {

void WriteBigEndian(TStream& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    stream.WriteBuffer(bytes, 4);
}

uint32_t ReadBigEndian(TStream& stream) {
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool IsCritical(const TChunkName& code) { return (static_cast<uint8_t>(code[0]) & 0x20u) == 0; }

bool IsLetters(const TChunkName& code) {
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The order and size rules of the chunks that shape the picture, checked
// before a body is read: a header that is not the first chunk or not 13
// bytes long, and a palette that is empty, repeated, or comes after the image
// data (where the rows would already have been drawn without it) would make
// the decoder work from a header or palette that is not the file's. Chunks
// of other types have no such rules here.
void CheckPlace(const TChunkList& chunks, TChunkClass chunkClass, uint32_t length, bool imageDataRead) {
    if (chunkClass == &TChunkIHDR::ClassInfo) {
        if (chunks.Count() > 0) RaisePNGError(PNGMissingIHDR);
        if (length != 13) RaisePNGError(PNGHeaderLengthText);
    } else if (chunkClass == &TChunkPLTE::ClassInfo) {
        if (length == 0 || imageDataRead || chunks.IndexOfClass(&TChunkPLTE::ClassInfo) >= 0)
            RaisePNGError(PNGInvalidPalette);
    }
}

}  // namespace

// --- the chunk base class -------------------------------------------------------

namespace {
std::unique_ptr<TChunk> CreatePlainChunk(TChunkList& owner) { return std::make_unique<TChunk>(owner); }
}  // namespace

const TChunkClassInfo TChunk::ClassInfo{"TChunk", &CreatePlainChunk};

TChunk::TChunk(TChunkList& owner, TChunkClass cls) : owner_(owner), class_(cls) {
    if (ChunkClasses != nullptr) {
        const int32_t index = ChunkClasses->IndexOfClass(cls);
        if (index >= 0) chunkType_ = ChunkClasses->Item(index).TypeCode;
    }
}

TChunk::~TChunk() = default;

void TChunk::Assign(const TChunk& source) {
    data_.Clear();
    const int32_t size = const_cast<TMemoryStream&>(source.data_).Size();
    if (size > 0) data_.WriteBuffer(source.data_.Memory(), size);
    data_.SetPosition(0);
    chunkType_ = source.chunkType_;
}

void TChunk::SaveToStream(TStream& stream) {
    // Only chunks whose fourth letter is upper case are written at all.
    const char fourth = chunkType_[3];
    if (fourth < 'A' || fourth > 'Z') return;
    const int32_t size = data_.Size();
    WriteBigEndian(stream, static_cast<uint32_t>(size));
    stream.WriteBuffer(chunkType_.data(), 4);
    if (size > 0) stream.WriteBuffer(data_.Memory(), size);
    WriteBigEndian(stream, ChunkCRC(chunkType_, data_.Memory(), size));
}

TPNGImage& TChunk::Image() const { return owner_.Image(); }

TChunkIHDR& TChunk::Header() const {
    TChunk& first = owner_.Item(0);
    // A list whose first chunk is not a header has no header to read.
    if (first.ClassType() != &TChunkIHDR::ClassInfo) RaisePNGError(PNGMissingIHDR);
    return static_cast<TChunkIHDR&>(first);
}

TChunkGAMA* TChunk::GammaChunk() const {
    const int32_t index = owner_.IndexOfClass(&TChunkGAMA::ClassInfo);
    if (index < 0) return nullptr;
    auto& gamma = static_cast<TChunkGAMA&>(owner_.Item(index));
    return gamma.Applies() ? &gamma : nullptr;
}

int32_t TChunk::Index() const { return owner_.IndexOf(this); }

// --- the chunk list -------------------------------------------------------------

TChunkList::~TChunkList() { Clear(); }

TChunk& TChunkList::Item(int32_t index) const {
    if (index < 0 || index >= Count()) RaisePNGError(PNGInvalidChunkIndex);
    return *items_[static_cast<size_t>(index)];
}

TChunk& TChunkList::Add(std::unique_ptr<TChunk> chunk) {
    TChunk& result = *chunk;
    items_.push_back(std::move(chunk));
    if (firstsKnown_) {
        const auto index = static_cast<int32_t>(items_.size()) - 1;
        if (firstImageData_ < 0 && result.ClassType() == &TChunkIDAT::ClassInfo) firstImageData_ = index;
        if (firstGamma_ < 0 && result.ClassType() == &TChunkGAMA::ClassInfo) firstGamma_ = index;
    }
    return result;
}

int32_t TChunkList::FirstOf(TChunkClass chunkClass) {
    if (!firstsKnown_) {
        firstImageData_ = IndexOfClass(&TChunkIDAT::ClassInfo);
        firstGamma_ = IndexOfClass(&TChunkGAMA::ClassInfo);
        firstsKnown_ = true;
    }
    if (chunkClass == &TChunkIDAT::ClassInfo) return firstImageData_;
    if (chunkClass == &TChunkGAMA::ClassInfo) return firstGamma_;
    return IndexOfClass(chunkClass);
}

TChunk& TChunkList::AddNew(TChunkClass chunkClass) { return Add(chunkClass->Create(*this)); }

void TChunkList::Remove(TChunk& chunk) {
    const int32_t index = IndexOf(&chunk);
    if (&chunk.Owner() != this || index < 0) RaisePNGError(PNGChunkNotInList);
    // Out of the list first, so the list is whole while the chunk is destroyed.
    std::unique_ptr<TChunk> removed = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    ForgetFirsts();
    removed.reset();
}

int32_t TChunkList::IndexOf(const TChunk* chunk) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == chunk) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TChunkList::IndexOfClass(TChunkClass chunkClass) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->ClassType() == chunkClass) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TChunkList::IndexOfType(const TChunkName& typeCode) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->ChunkType() == typeCode) return static_cast<int32_t>(i);
    }
    return -1;
}

void TChunkList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex < 0 || curIndex >= Count()) RaisePNGError(PNGInvalidChunkIndex);
    if (newIndex < 0 || newIndex >= Count())
        throw EListError("List index out of bounds (" + std::to_string(newIndex) + ")");
    if (curIndex == newIndex) return;
    ForgetFirsts();
    auto first = items_.begin();
    if (curIndex < newIndex)
        std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    else
        std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
}

void TChunkList::Clear() {
    ForgetFirsts();
    while (!items_.empty()) {
        std::unique_ptr<TChunk> last = std::move(items_.back());
        items_.pop_back();
        last.reset();
    }
}

TChunk& TChunkList::LoadChunk(TStream& stream) {
    int64_t remaining = int64_t{stream.Size()} - stream.Position();
    return LoadChunk(stream, remaining);
}

namespace {

// The most image data an accepted header can call for: its rows with their
// filter-type bytes, deflated in stored blocks, the worst case (5 bytes of
// framing for every 65535 of data, and the zlib header and check). No bound
// without an accepted header.
int64_t ImageDataBound(const TChunkList& chunks) {
    if (chunks.Count() == 0 || chunks.Item(0).ClassType() != &TChunkIHDR::ClassInfo) return INT64_MAX;
    try {
        const int64_t rows = static_cast<const TChunkIHDR&>(chunks.Item(0)).CheckedLayout().FilteredBytes();
        return rows + rows / 1024 + 65536;
    } catch (const EPNGImageException&) {
        return INT64_MAX;
    }
}

}  // namespace

// Image data read in several chunks is kept as one body: the body of each
// chunk after the first is read straight onto the end of the first one's,
// which is given room at once for the rest of the image data, so that it is
// not moved (nor copied) at every step it grows by. The room is what the
// stream can still hold, but no more than the header can call for: a stream
// that goes on with a long run of other chunks gets no memory for them. A
// body that cannot be read whole or fails its CRC is taken off again.
TChunk& TChunkList::AppendImageData(TChunk& target, const TChunkName& code, TStream& stream, int32_t length,
                                    int64_t& remaining) {
    TMemoryStream& body = target.Data();
    const int32_t before = body.Size();
    if (length > 0) {
        // Without the room the body grows in the stream's ordinary steps.
        if (body.Capacity() - before < length) {
            const int64_t room = std::min({int64_t{before} + remaining, ImageDataBound(*this), int64_t{INT32_MAX}});
            if (room >= int64_t{before} + length) body.Reserve(static_cast<int32_t>(room));
        }
        body.SetSize(before + length);
    }
    try {
        if (length > 0) stream.ReadBuffer(body.Memory() + before, length);
        const uint32_t storedCRC = ReadBigEndian(stream);
        if (storedCRC != ChunkCRC(code, body.Memory() + before, length)) RaisePNGError(PNGInvalidCRC);
    } catch (...) {
        body.SetSize(before);
        throw;
    }
    remaining -= int64_t{length} + 4;
    body.SetPosition(0);
    return target;
}

TChunk& TChunkList::LoadChunk(TStream& stream, int64_t& remaining) {
    const uint32_t length = ReadBigEndian(stream);
    TChunkName code;
    stream.ReadBuffer(code.data(), 4);
    remaining -= 8;

    // A type of other bytes than letters is no chunk of any kind: the
    // stream is damaged (or is no PNG stream) from here on.
    if (!IsLetters(code)) RaisePNGError(PNGInvalidChunkTypeText);
    const int32_t classIndex = ChunkClasses != nullptr ? ChunkClasses->IndexOfType(code) : -1;
    if (classIndex < 0 && IsCritical(code)) RaisePNGError(PNGUnknownCriticalChunk);

    // A length beyond what the stream still holds fails like any short read,
    // before a body of that size is allocated.
    if (int64_t{length} > remaining) throw EReadError("Stream read error");
    const auto bodyLength = static_cast<int32_t>(length);

    const TChunkClass chunkClass = classIndex >= 0 ? ChunkClasses->Item(classIndex).ChunkClass : nullptr;
    const int32_t firstImageData = FirstOf(&TChunkIDAT::ClassInfo);
    CheckPlace(*this, chunkClass, length, firstImageData >= 0);
    if (chunkClass == &TChunkIDAT::ClassInfo && firstImageData >= 0)
        return AppendImageData(Item(firstImageData), code, stream, bodyLength, remaining);

    std::unique_ptr<TChunk> chunk =
        chunkClass != nullptr ? chunkClass->Create(*this) : std::make_unique<TChunk>(*this);
    chunk->SetChunkType(code);
    // The body is exactly the bytes read, in memory of their own size: no
    // byte the constructor preset stays behind a shorter body.
    TMemoryStream& body = chunk->Data();
    body.SetSize(bodyLength);
    if (bodyLength > 0) stream.ReadBuffer(body.Memory(), bodyLength);
    body.SetPosition(0);

    const uint32_t storedCRC = ReadBigEndian(stream);
    if (storedCRC != ChunkCRC(code, chunk->Data().Memory(), bodyLength)) RaisePNGError(PNGInvalidCRC);
    remaining -= int64_t{length} + 4;

    if (chunk->ClassType() == &TChunkGAMA::ClassInfo) {
        // A stream has one gamma: the first one applies and a later one
        // would have no effect, so it is not kept (nor written again).
        const int32_t first = FirstOf(&TChunkGAMA::ClassInfo);
        if (first >= 0) return Item(first);
    }
    return Add(std::move(chunk));
}

// --- the chunk class registry ---------------------------------------------------

TChunkClasses* ChunkClasses = nullptr;

int32_t TChunkClasses::Add(const TChunkName& typeCode, TChunkClass chunkClass) {
    if (!entries_) entries_ = std::make_unique<std::vector<TChunkClassEntry>>();
    entries_->push_back(TChunkClassEntry{typeCode, chunkClass});
    return static_cast<int32_t>(entries_->size()) - 1;
}

int32_t TChunkClasses::Count() const { return entries_ ? static_cast<int32_t>(entries_->size()) : 0; }

TChunkClassEntry TChunkClasses::Item(int32_t index) const {
    if (index < 0 || index >= Count()) RaisePNGError(PNGInvalidChunkClassIndex);
    return (*entries_)[static_cast<size_t>(index)];
}

int32_t TChunkClasses::IndexOfClass(TChunkClass chunkClass) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if ((*entries_)[static_cast<size_t>(i)].ChunkClass == chunkClass) return i;
    }
    return -1;
}

int32_t TChunkClasses::IndexOfType(const TChunkName& typeCode) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if ((*entries_)[static_cast<size_t>(i)].TypeCode == typeCode) return i;
    }
    return -1;
}

void RegisterChunk(const TChunkName& typeCode, TChunkClass chunkClass) {
    if (ChunkClasses == nullptr) throw EPNGImageException(PNGNoChunkRegistryText);
    ChunkClasses->Add(typeCode, chunkClass);
}

}  // namespace pg
