// The PNG image: a bitmap with the chunk list that mirrors its PNG stream,
// and the codec's start-up and shut-down.
#include "PNGImage/PNGImage.h"

namespace pg {

namespace {

std::unique_ptr<TGraphic> CreatePNGImage() { return std::make_unique<TPNGImage>(); }

// Position before the first chunk of one of the given types, or the end.
template <size_t N>
int32_t PositionBefore(const TChunkList& chunks, const char* const (&names)[N]) {
    for (int32_t i = 1; i < chunks.Count(); ++i) {
        for (const char* name : names) {
            const TChunkName code{name[0], name[1], name[2], name[3]};
            if (chunks.Item(i).ChunkType() == code) return i;
        }
    }
    return chunks.Count();
}

// The chunks of the PNG standard that depend on the image data (their fourth
// letter is upper case: unsafe to copy) which a file written anew carries
// over, as long as what they describe holds. The image data is encoded anew
// on every save, so by the standard's copying rules every other such chunk
// that the codec has no class of its own for is dropped: what it says of the
// image data (the frames of an animation, for one) may no longer be true.
// Chunks whose fourth letter is lower case stay in the list but are never
// written (TChunk::SaveToStream).
enum class THoldsWhile : uint8_t {
    Always,      // it says nothing of how the samples are laid out
    SameKind,    // the picture stays grey, or stays in colour
    SameLayout,  // the picture keeps the colour type and bit depth it was read with
};

struct TCarriedChunk {
    TChunkName Type;
    THoldsWhile Holds;
};

constexpr TCarriedChunk kCarriedChunks[] = {
    {ChunkName("cHRM"), THoldsWhile::Always},      // primaries and white point of the samples
    {ChunkName("sRGB"), THoldsWhile::Always},      // the samples are sRGB
    {ChunkName("iCCP"), THoldsWhile::SameKind},    // a grey profile in a grey picture, else a colour one
    {ChunkName("sBIT"), THoldsWhile::SameLayout},  // a byte per channel of the colour type, up to its depth
    {ChunkName("bKGD"), THoldsWhile::SameLayout},  // a grey, an index or a colour at the depth
    {ChunkName("hIST"), THoldsWhile::SameLayout},  // a count per palette entry
    {ChunkName("tIME"), THoldsWhile::Always},      // when the picture was last changed
};

bool IsGrey(TColorType type) { return type == TColorType::Grey || type == TColorType::GreyAlpha; }

// Whether a chunk read with the stream (of the layout read, when it is known)
// still holds in a file written in the layout written.
bool StillHolds(const TChunk& chunk, const TPNGFormat* read, const TPNGFormat& written) {
    if (chunk.ClassType() != &TChunk::ClassInfo) return true;  // a chunk class keeps its own body right
    const char fourth = chunk.ChunkType()[3];
    if (fourth < 'A' || fourth > 'Z') return true;  // safe to copy; and never written
    for (const TCarriedChunk& carried : kCarriedChunks) {
        if (carried.Type != chunk.ChunkType()) continue;
        switch (carried.Holds) {
            case THoldsWhile::Always: return true;
            case THoldsWhile::SameKind: return read == nullptr || IsGrey(read->ColorType) == IsGrey(written.ColorType);
            case THoldsWhile::SameLayout:
                return read == nullptr || (read->ColorType == written.ColorType && read->BitDepth == written.BitDepth);
        }
    }
    return false;
}

void DropChunksThatNoLongerHold(TChunkList& chunks, const TPNGFormat* read, const TPNGFormat& written) {
    for (int32_t i = chunks.Count() - 1; i > 0; --i) {
        if (!StillHolds(chunks.Item(i), read, written)) chunks.Remove(chunks.Item(i));
    }
}

}  // namespace

const TGraphicClassInfo TPNGImage::ClassInfo{"TPNGImage", &CreatePNGImage};

TPNGImage::TPNGImage() {
    chunks_ = std::make_unique<TChunkList>(*this);
    interlacing_ = false;
    SetFilters(27);
    ResetChunks();
}

TPNGImage::~TPNGImage() {
    mask_.reset();
    // The chunks go before the bitmap: a palette chunk may take its palette
    // back from the bitmap while it is destroyed.
    if (chunks_) chunks_->Clear();
    chunks_.reset();
}

void TPNGImage::SetFilters(uint8_t value) { filters_ = static_cast<uint8_t>(value | 0x01); }

void UseSmallFileEncoding(TPNGImage& image) {
    image.SetFilters(0x1F);
    image.SetFilterChoice(TFilterChoice::SmallestSum);
    image.SetCompression(ZLevel::BestCompression);
    image.SetCompressionStrategy(ZStrategy::Filtered);
}

// None, Sub and Up, chosen by the longest runs, deflated with zlib's
// run-length strategy: Sub and Up turn flat areas and repeated rows into runs
// of zeros, which Z_RLE finds without deflate's hash chains. On the three
// benchmark pictures this takes 0.3 to 0.4 of the default's encoding work for
// 0.9 to 1.3 times its size (1.1 on the photo-like screen); zlib's level 1 to
// 3 with the usual matching were slower and larger on the screens with
// text, four filters with Z_RLE slower (bench/png_encode_bench.cpp,
// BM_FastCandidate, measures them all).
void UseFastEncoding(TPNGImage& image) {
    image.SetFilters(0x07);
    image.SetFilterChoice(TFilterChoice::LongestRuns);
    image.SetCompression(ZLevel::BestSpeed);
    image.SetCompressionStrategy(ZStrategy::Rle);
}

void TPNGImage::ResetChunks() {
    chunks_->Clear();
    chunkLayoutKnown_ = false;
    auto& header = static_cast<TChunkIHDR&>(chunks_->AddNew(&TChunkIHDR::ClassInfo));
    header.SetWidth(0);
    header.SetHeight(0);
    header.SetHeaderByte(hfBitDepth, 2);
    header.SetHeaderByte(hfColorType, static_cast<uint8_t>(TColorType::Palette));
    header.SetHeaderByte(hfCompression, 0);
    header.SetHeaderByte(hfFilterMethod, 0);
    header.SetHeaderByte(hfInterlace, 0);
    SetPalette(0);
    chunks_->AddNew(&TChunkIDAT::ClassInfo);
    chunks_->AddNew(&TChunkIEND::ClassInfo);
}

TChunk& TPNGImage::InsertChunk(TChunkClass chunkClass, int32_t position) {
    TChunk& chunk = chunks_->AddNew(chunkClass);
    chunks_->Move(chunks_->Count() - 1, position);
    return chunk;
}

void TPNGImage::Assign(const TGraphic& source) {
    if (&source == this) return;
    if (const auto* png = dynamic_cast<const TPNGImage*>(&source)) {
        chunks_->Clear();
        const TChunkList& from = png->Chunks();
        for (int32_t i = 0; i < from.Count(); ++i) {
            const TChunk& original = from.Item(i);
            const int32_t index = ChunkClasses != nullptr ? ChunkClasses->IndexOfType(original.ChunkType()) : -1;
            TChunkClass chunkClass = index >= 0 ? ChunkClasses->Item(index).ChunkClass : &TChunk::ClassInfo;
            TChunk& copy = chunks_->AddNew(chunkClass);
            copy.Assign(original);
        }
        SetFilters(png->Filters());
        filterChoice_ = png->filterChoice_;
        compression_ = png->compression_;
        strategy_ = png->strategy_;
        interlacing_ = png->Interlacing();
        chunkLayoutKnown_ = png->chunkLayoutKnown_;
        chunkLayout_ = png->chunkLayout_;
    }
    TBitmap::Assign(source);
}

void TPNGImage::SaveToStream(TStream& stream) {
    stream.WriteBuffer(PNGSignature, 8);
    TChunkList& chunks = *chunks_;
    // An empty list gets the default chunks, but the bitmap keeps its size and
    // palette: the header takes them over when it is written.
    if (chunks.Count() == 0) {
        chunks.AddNew(&TChunkIHDR::ClassInfo);
        chunks.AddNew(&TChunkIDAT::ClassInfo);
        chunks.AddNew(&TChunkIEND::ClassInfo);
    }

    // The header stands first: an existing one is moved there, never doubled.
    if (chunks.Item(0).ClassType() != &TChunkIHDR::ClassInfo) {
        const int32_t header = chunks.IndexOfClass(&TChunkIHDR::ClassInfo);
        if (header > 0)
            chunks.Move(header, 0);
        else
            InsertChunk(&TChunkIHDR::ClassInfo, 0);
    }

    const TPNGFormat written = WrittenFormatOf(PixelFormat());
    DropChunksThatNoLongerHold(chunks, chunkLayoutKnown_ ? &chunkLayout_ : nullptr, written);

    // Chunks added here go where the PNG order wants them: the palette before
    // the transparency, background and histogram chunks and the image data,
    // the transparency chunk and the image data before the end. In the
    // default list that is directly after the header.
    if (written.ColorType == TColorType::Palette &&
        chunks.IndexOfClass(&TChunkPLTE::ClassInfo) < 0) {
        static const char* const afterPalette[] = {"tRNS", "bKGD", "hIST", "IDAT", "IEND"};
        InsertChunk(&TChunkPLTE::ClassInfo, PositionBefore(chunks, afterPalette));
    }

    if (Transparent()) {
        if (chunks.IndexOfClass(&TChunkTRNS::ClassInfo) < 0) {
            static const char* const afterTransparency[] = {"IDAT", "IEND"};
            InsertChunk(&TChunkTRNS::ClassInfo, PositionBefore(chunks, afterTransparency));
        }
    } else {
        for (int32_t i; (i = chunks.IndexOfClass(&TChunkTRNS::ClassInfo)) >= 0;) chunks.Remove(chunks.Item(i));
    }

    if (chunks.IndexOfClass(&TChunkIEND::ClassInfo) < 0) chunks.AddNew(&TChunkIEND::ClassInfo);

    if (chunks.IndexOfClass(&TChunkIDAT::ClassInfo) < 0) {
        static const char* const afterImageData[] = {"IEND"};
        InsertChunk(&TChunkIDAT::ClassInfo, PositionBefore(chunks, afterImageData));
    }

    for (int32_t i = 0; i < chunks.Count(); ++i) chunks.Item(i).SaveToStream(stream);
    chunkLayoutKnown_ = true;
    chunkLayout_ = written;
}

// --- start-up and shut-down ------------------------------------------------------------

namespace {

// Registers the chunk classes and the "PNG" file format for the life of the
// process. It lives in the file that defines TPNGImage, so every program that
// uses the image links it in.
class TPNGImageUnit {
public:
    TPNGImageUnit() {
        MakeCRCTable();
        registry_ = std::make_unique<TChunkClasses>();
        ChunkClasses = registry_.get();
        RegisterChunk(ChunkName("IEND"), &TChunkIEND::ClassInfo);
        RegisterChunk(ChunkName("IHDR"), &TChunkIHDR::ClassInfo);
        RegisterChunk(ChunkName("gAMA"), &TChunkGAMA::ClassInfo);
        RegisterChunk(ChunkName("IDAT"), &TChunkIDAT::ClassInfo);
        RegisterChunk(ChunkName("PLTE"), &TChunkPLTE::ClassInfo);
        RegisterChunk(ChunkName("tEXt"), &TChunkTEXT::ClassInfo);
        RegisterChunk(ChunkName("tRNS"), &TChunkTRNS::ClassInfo);
        TPicture::RegisterFileFormat("PNG", "Portable Graphics Network", &TPNGImage::ClassInfo);
    }
    ~TPNGImageUnit() {
        try {
            TPicture::UnregisterGraphicClass(&TPNGImage::ClassInfo);
        } catch (...) {
        }
        ChunkClasses = nullptr;
        registry_.reset();
    }
    TPNGImageUnit(const TPNGImageUnit&) = delete;
    TPNGImageUnit& operator=(const TPNGImageUnit&) = delete;

private:
    std::unique_ptr<TChunkClasses> registry_;
};

const TPNGImageUnit PNGImageUnit;

}  // namespace

}  // namespace pg
