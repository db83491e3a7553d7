// The chunk model: messages, CRC, registry, chunk list and chunk reader.
#include <cstring>

#include "write_helpers.h"

using namespace pg;
using namespace pgtest;

// The texts are compared byte for byte, double spaces and trailing blank included, so a change of
// wording in the string table has to be made here as well. The numbers run without a gap from
// 65266 to 65279.
TEST(ChunkFramework, StringTableHoldsEveryTextByNumber) {
    const std::pair<int32_t, const char*> table[] = {
        {65266, "Invalid Portable Graphics Network image, it has an invalid file header."},
        {65267, "The chunk index especified is out of the range."},
        {65268, "The chunk class index especified is  out of range."},
        {65269, "Can't read the PNG image, it has corrupted data. "},
        {65270, "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk."},
        {65271, "The current image being loaded has no data and could not be loaded."},
        {65272, "The current image being loaded has an invalid palette!"},
        {65273, "Could not read the image because it has an unknown color type."},
        {65274, "The image could not be loaded because it uses an unknown set of filter types."},
        {65275, "The image has an unknown interlace method."},
        {65276, "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder."},
        {65277, "The current image requeries a palette but it is not avaliable."},
        {65278, "Can not get transparency information because the current image color type is not RGB (value 3)"},
        {65279, "The especified chunk is not inside the chunk list containing the method being used. The funcion "
                "could not be completed."},
    };
    for (const auto& [number, text] : table) EXPECT_STREQ(PNGString(number), text) << number;
    // The numbers just outside both ends of the table give an empty string and not a null pointer,
    // since EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(PNGString(65265), "");
    EXPECT_STREQ(PNGString(65280), "");
}

// Other tests compare an error's text with Message(...), so this one pins what RaisePNGError puts
// into the exception: the formatted text of the number and the class name EPNGImageException.
TEST(ChunkFramework, RaisePNGErrorUsesTheCodecFormat) {
    try {
        RaisePNGError(PNGInvalidCRC);
        FAIL();
    } catch (const EPNGImageException& e) {
        EXPECT_EQ(e.Message(), Message("Can't read the PNG image, it has corrupted data. "));
        EXPECT_STREQ(e.ClassName(), "EPNGImageException");
    }
}

// Swapping reverses the four bytes, so doing it twice gives the first value back. The CRC checks
// below fix the polynomial and the order in which type and body are fed in.
TEST(ChunkFramework, ByteSwapAndCRC) {
    EXPECT_EQ(ByteSwap(0x12345678u), 0x78563412u);
    EXPECT_EQ(ByteSwap(ByteSwap(0xA1B2C3D4u)), 0xA1B2C3D4u);
    // The CRC covers the type and the body but not the length. An empty body may be passed as a
    // null pointer with length 0, and the result for IEND is the known value that closes a PNG
    // file.
    EXPECT_EQ(ChunkCRC(ChunkName("IEND"), nullptr, 0), 0xAE426082u);
    // The flag and the table are read after ChunkCRC has run, so a table that is filled on first
    // use passes just as one filled at program start.
    EXPECT_TRUE(CRCTableComputed);
    EXPECT_EQ(CRCTable[1], 0x77073096u);
    Bytes body(1000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 3);
    // The expected value comes from zlib's own crc32, chained over the four type letters and then
    // the body, so the codec's table is checked against an independent implementation.
    uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4), body.data(), uInt(body.size()));
    EXPECT_EQ(ChunkCRC(ChunkName("IDAT"), body.data(), int32_t(body.size())), uint32_t(crc));
}

// An entry's index is its place in the registration order, so the test compares type code and
// class by position. Adding or reordering a registration means changing this list and the count.
TEST(ChunkFramework, SevenRegistrationsInOrder) {
    ASSERT_NE(ChunkClasses, nullptr);
    const std::pair<const char*, TChunkClass> expected[] = {
        {"IEND", &TChunkIEND::ClassInfo}, {"IHDR", &TChunkIHDR::ClassInfo}, {"gAMA", &TChunkGAMA::ClassInfo},
        {"IDAT", &TChunkIDAT::ClassInfo}, {"PLTE", &TChunkPLTE::ClassInfo}, {"tEXt", &TChunkTEXT::ClassInfo},
        {"tRNS", &TChunkTRNS::ClassInfo},
    };
    // A wrong count ends the test here, before the loop asks for an entry that may not exist.
    ASSERT_EQ(ChunkClasses->Count(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        const TChunkClassEntry entry = ChunkClasses->Item(i);
        EXPECT_EQ(std::string(entry.TypeCode.data(), 4), expected[i].first);
        EXPECT_EQ(entry.ChunkClass, expected[i].second);
    }
    // The base class TChunk has no registration of its own. It is the class LoadChunk falls back
    // to for an ancillary type that the registry does not know.
    EXPECT_EQ(ChunkClasses->IndexOfClass(&TChunk::ClassInfo), -1);
    EXPECT_EQ(ErrorOf([] { ChunkClasses->Item(7); }),
              Message("The chunk class index especified is  out of range."));
    EXPECT_EQ(ErrorOf([] { ChunkClasses->Item(-1); }),
              Message("The chunk class index especified is  out of range."));
    EXPECT_EQ(TPicture::FindGraphicClass("PNG"), &TPNGImage::ClassInfo);
}

// The registry here is a local one, so the duplicates do not reach the global ChunkClasses. Add
// keeps both entries and returns each one's index; a search by type stops at index 0, while a
// search by class still reaches index 1. Types are compared with their letter case.
TEST(ChunkFramework, RegistryFindsTheFirstOfDuplicates) {
    TChunkClasses registry;
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(registry.IndexOfType(ChunkName("IHDR")), -1);
    EXPECT_EQ(registry.Add(ChunkName("abCD"), &TChunkTEXT::ClassInfo), 0);
    EXPECT_EQ(registry.Add(ChunkName("abCD"), &TChunkGAMA::ClassInfo), 1);
    EXPECT_EQ(registry.IndexOfType(ChunkName("abCD")), 0);
    EXPECT_EQ(registry.IndexOfType(ChunkName("ABCD")), -1);
    EXPECT_EQ(registry.IndexOfClass(&TChunkGAMA::ClassInfo), 1);
}

// A new image already holds IHDR, IDAT and IEND, so item 2 is the end chunk. Its twelve bytes are
// a zero length, the four type letters and the CRC, high byte first.
TEST(ChunkFramework, EndChunkIsTwelveBytes) {
    TPNGImage image;
    TChunk& end = image.Chunks().Item(2);
    ASSERT_EQ(end.ClassType(), &TChunkIEND::ClassInfo);
    TMemoryStream out;
    end.SaveToStream(out);
    EXPECT_EQ(Take(out), (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

// The case of the type's fourth letter alone decides: the chunks in the loop are plain TChunk
// objects with three different codes, and the registered text class behaves the same way.
TEST(ChunkFramework, ChunksWithLowerCaseFourthLetterWriteNothing) {
    TPNGImage image;
    for (const char* code : {"tEXt", "pHYs", "abcd"}) {
        TChunk& chunk = image.Chunks().AddNew(&TChunk::ClassInfo);
        chunk.SetChunkType(TChunkName{code[0], code[1], code[2], code[3]});
        // The chunk gets a body so that the empty output cannot be explained by there being
        // nothing to write.
        chunk.Data().WriteBuffer("body", 4);
        TMemoryStream out;
        chunk.SaveToStream(out);
        EXPECT_EQ(out.Size(), 0) << code;
    }
    TChunk& text = image.Chunks().AddNew(&TChunkTEXT::ClassInfo);
    EXPECT_EQ(std::string(text.ChunkType().data(), 4), "tEXt");
    // A new text chunk starts with two preset zero bytes. BodiesAreExactlyTheBytesRead checks that
    // loading leaves none of them behind a shorter body.
    EXPECT_EQ(Take(text.Data()), (Bytes{0, 0}));
    TMemoryStream out;
    text.SaveToStream(out);
    EXPECT_EQ(out.Size(), 0);
}

TEST(ChunkFramework, ListOperations) {
    TPNGImage image;
    TChunkList& list = image.Chunks();
    ASSERT_EQ(list.Count(), 3);  // IHDR IDAT IEND
    EXPECT_EQ(list.Item(0).ClassType(), &TChunkIHDR::ClassInfo);
    EXPECT_EQ(list.Item(1).ClassType(), &TChunkIDAT::ClassInfo);
    EXPECT_EQ(ErrorOf([&] { list.Item(3); }), Message("The chunk index especified is out of the range."));
    EXPECT_EQ(ErrorOf([&] { list.Move(-1, 0); }), Message("The chunk index especified is out of the range."));
    // The two arguments fail differently: a bad source index gives the codec's own message, a bad
    // target index raises EListError.
    EXPECT_THROW(list.Move(0, 3), EListError);

    // AddNew appends at the end and leaves a plain chunk's type as four zero bytes until
    // SetChunkType is called.
    TChunk& plain = list.AddNew(&TChunk::ClassInfo);
    EXPECT_EQ(plain.ChunkType(), (TChunkName{0, 0, 0, 0}));
    EXPECT_EQ(plain.Index(), 3);
    EXPECT_EQ(list.IndexOfClass(&TChunk::ClassInfo), 3);  // descendants never match
    // Move takes the chunk out and puts it in again at the target, shifting those between. IHDR
    // IDAT IEND plain becomes IHDR plain IDAT IEND, so IDAT is now at 2; the move back restores
    // the first order.
    list.Move(3, 1);
    EXPECT_EQ(plain.Index(), 1);
    EXPECT_EQ(list.Item(2).ClassType(), &TChunkIDAT::ClassInfo);
    list.Move(1, 3);
    EXPECT_EQ(plain.Index(), 3);
    EXPECT_EQ(list.Item(2).ClassType(), &TChunkIEND::ClassInfo);

    // The foreign chunk has the same class as one in this list, yet Remove refuses it and IndexOf
    // gives -1: chunks are found by identity, not by class or content.
    TPNGImage other;
    TChunk& foreign = other.Chunks().Item(1);
    EXPECT_EQ(ErrorOf([&] { list.Remove(foreign); }),
              Message("The especified chunk is not inside the chunk list containing the method being used. The "
                      "funcion could not be completed."));
    list.Remove(plain);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(&foreign), -1);

    TChunk& header = list.Item(0);
    EXPECT_EQ(&header.Header(), &header);
    EXPECT_EQ(&header.Image(), &image);
    EXPECT_EQ(header.GammaChunk(), nullptr);
    // GammaChunk gave null a moment ago and now finds the inserted chunk, so the answer follows
    // the list as it stands at the call.
    TChunk& gamma = image.InsertChunk(&TChunkGAMA::ClassInfo, 1);
    EXPECT_EQ(header.GammaChunk(), &gamma);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // With IEND alone, item 0 exists but is no header, which gives the missing-header error. With
    // an empty list there is no item 0 at all, and the index error comes instead.
    TChunk& lone = list.AddNew(&TChunkIEND::ClassInfo);
    EXPECT_EQ(ErrorOf([&] { lone.Header(); }), Message(PNGString(PNGMissingIHDR)));
    list.Clear();
    TChunk detached(list);  // not in the list, which is empty
    EXPECT_EQ(ErrorOf([&] { detached.Header(); }), Message(PNGString(PNGInvalidChunkIndex)));
}

// Header() looks at place 0 and does not search. After the move IHDR is still in the list, at
// index 1, and the call is refused all the same.
TEST(ChunkFramework, HeaderThatIsNotFirstIsRefused) {
    TPNGImage image;
    TChunk& end = image.Chunks().Item(2);
    image.Chunks().Move(2, 0);
    EXPECT_EQ(ErrorOf([&] { end.Header(); }), Message(PNGString(PNGMissingIHDR)));
}

// --- LoadChunk ----------------------------------------------------------------------

class LoadChunkTest : public ::testing::Test {
protected:
    // The members are initialised in this order, and the list is a reference into the image, so
    // the image has to be declared first.
    TPNGImage image;
    TChunkList& list = image.Chunks();
    TMemoryStream stream;
    // The three chunks of a new image go first. Otherwise the counts would be off and the first
    // image-data chunk loaded would join the image's own IDAT instead of making a new one.
    void SetUp() override { list.Clear(); }
};

TEST_F(LoadChunkTest, UnregisteredAncillaryChunkIsCarriedUnchanged) {
    const Bytes framed = Frame("bKGD", {0, 1, 0, 2, 0, 3});
    Put(stream, framed);
    TChunk& chunk = list.LoadChunk(stream);
    EXPECT_EQ(chunk.ClassType(), &TChunk::ClassInfo);
    EXPECT_EQ(std::string(chunk.ChunkType().data(), 4), "bKGD");
    EXPECT_EQ(Take(chunk.Data()), (Bytes{0, 1, 0, 2, 0, 3}));
    // Reading ends right behind the CRC, here after 4 + 4 + 6 + 4 = 18 bytes, so the next
    // LoadChunk starts at the next chunk's length.
    EXPECT_EQ(stream.Position(), int32_t(framed.size()));
    TMemoryStream out;
    chunk.SaveToStream(out);
    EXPECT_EQ(Take(out), framed);
}

TEST_F(LoadChunkTest, UnregisteredCriticalChunkFailsBeforeTheCRC) {
    // The frame is wrong in two ways, an unknown type with an upper-case first letter and a bad
    // CRC. The message received shows which check comes first.
    Put(stream, Frame("ABCD", {1, 2, 3}, /*badCRC=*/true));
    EXPECT_EQ(ErrorOf([&] { list.LoadChunk(stream); }), Message(PNGString(PNGUnknownCriticalChunk)));
    EXPECT_EQ(list.Count(), 0);
}

// The second IDAT would be merged into the first, so a failed CRC has to undo an append and not
// just drop a new chunk: the body must not end up as 1, 2, 3, 4, 5.
TEST_F(LoadChunkTest, CRCMismatchLeavesTheListAsItWas) {
    Put(stream, Concat({Frame("IDAT", {1, 2, 3}), Frame("IDAT", {4, 5}, true)}));
    TChunk& first = list.LoadChunk(stream);
    EXPECT_EQ(ErrorOf([&] { list.LoadChunk(stream); }),
              Message("Can't read the PNG image, it has corrupted data. "));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(Take(first.Data()), (Bytes{1, 2, 3}));
}

// An image-data chunk after the first that cannot be read whole takes its
// bytes off the first one's body again; a good one after it goes on from there.
TEST_F(LoadChunkTest, TruncatedImageDataLeavesTheFirstBodyAsItWas) {
    const Bytes second = Frame("IDAT", {4, 5, 6});
    // The frame is 15 bytes: length 4, type 4, body 3, CRC 4. The cuts fall after one body byte
    // (9), after the whole body (11) and one byte short of the CRC's end (14).
    for (const size_t cut : {size_t(9), size_t(11), second.size() - 1}) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " bytes");
        Put(stream, Concat({Frame("IDAT", {1, 2, 3}), Bytes(second.begin(), second.begin() + long(cut))}));
        // Without this the first IDAT of the next round would be merged into the one left from the
        // round before.
        list.Clear();
        TChunk& first = list.LoadChunk(stream);
        EXPECT_THROW(list.LoadChunk(stream), EReadError);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(Take(first.Data()), (Bytes{1, 2, 3}));

        Put(stream, second);
        // The returned reference is the first chunk itself, and 4, 5, 6 follow directly on 1, 2,
        // 3, so the failed try left no gap and no stray byte.
        EXPECT_EQ(&list.LoadChunk(stream), &first);
        EXPECT_EQ(Take(first.Data()), (Bytes{1, 2, 3, 4, 5, 6}));
    }
}

// A text chunk in between does not stop the merging, and an empty IDAT adds nothing. Six chunks
// read leave three in the list, and every later IDAT load returns the first one. The header body
// is 13 bytes because another length is refused.
TEST_F(LoadChunkTest, ImageDataChunksMergeIntoTheFirst) {
    Put(stream, Concat({Frame("IHDR", Bytes(13, 0)), Frame("IDAT", {1, 2}), Frame("tEXt", {'a', 0, 'b'}),
                        Frame("IDAT", {3}), Frame("IDAT", {}), Frame("IDAT", {4, 5})}));
    list.LoadChunk(stream);
    TChunk& idat = list.LoadChunk(stream);
    list.LoadChunk(stream);
    EXPECT_EQ(&list.LoadChunk(stream), &idat);
    EXPECT_EQ(&list.LoadChunk(stream), &idat);
    EXPECT_EQ(&list.LoadChunk(stream), &idat);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(idat.Index(), 1);
    EXPECT_EQ(list.Item(2).ClassType(), &TChunkTEXT::ClassInfo);
    EXPECT_EQ(Take(idat.Data()), (Bytes{1, 2, 3, 4, 5}));
}

// The room for the rest of the image data is what the header can call for,
// not all that the stream still holds: a small picture followed by megabytes
// of other chunks gets no memory for them.
TEST_F(LoadChunkTest, RoomForImageDataIsBoundedByTheHeader) {
    // Unpacked, this picture is 16 rows of 1 + 16 * 3 bytes, 784 in all, while over 8 MB follow in
    // the stream. The limit of 1 MB below separates the two sizes clearly without fixing an exact
    // capacity.
    const Bytes header = {0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0};  // 16 x 16 truecolour
    Put(stream, Concat({Frame("IHDR", header), Frame("IDAT", {1, 2}), Frame("IDAT", {3}),
                        Frame("abCd", Bytes(size_t{8} << 20, 7))}));
    list.LoadChunk(stream);
    TChunk& idat = list.LoadChunk(stream);
    EXPECT_EQ(&list.LoadChunk(stream), &idat);
    EXPECT_EQ(Take(idat.Data()), (Bytes{1, 2, 3}));
    EXPECT_LT(idat.Data().Capacity(), 1 << 20);
}

TEST_F(LoadChunkTest, ZeroLengthChunkReadsNoBody) {
    Put(stream, Frame("IEND", {}));
    TChunk& end = list.LoadChunk(stream);
    EXPECT_EQ(end.ClassType(), &TChunkIEND::ClassInfo);
    EXPECT_EQ(end.Data().Size(), 0);
    // Length, type and CRC take 4 bytes each, so the CRC is read even when there is no body.
    EXPECT_EQ(stream.Position(), 12);
}

// A header of another length than 13 bytes is refused; a body shorter than
// what a chunk class presets (gamma 4 bytes, text 2) is exactly the bytes
// read, with no preset byte left behind it.
TEST_F(LoadChunkTest, BodiesAreExactlyTheBytesRead) {
    Put(stream, Frame("IHDR", {0, 0, 0, 7, 0}));
    EXPECT_EQ(ErrorOf([&] { list.LoadChunk(stream); }), Message(PNGHeaderLengthText));
    EXPECT_EQ(list.Count(), 0);
    Put(stream, Concat({Frame("gAMA", {0, 1}), Frame("tEXt", {'a'})}));
    // The gamma chunk presets 0, 0, 0, 1. Had only its first two bytes been overwritten, the body
    // would be 0, 1, 0, 1 and pass for a full value; at two bytes Applies() is false.
    auto& gamma = static_cast<TChunkGAMA&>(list.LoadChunk(stream));
    EXPECT_EQ(Take(gamma.Data()), (Bytes{0, 1}));
    EXPECT_FALSE(gamma.Applies());
    EXPECT_EQ(Take(list.LoadChunk(stream).Data()), (Bytes{'a'}));
}

// A small body costs memory of its own size, read or copied, and not a page
// of it (a file of many small chunks took a hundred times its size).
TEST_F(LoadChunkTest, SmallBodiesTakeMemoryOfTheirOwnSize) {
    Put(stream, Concat({Frame("tEXt", {'a', 0, 'b'}), Frame("abCD", {'x'})}));
    for (const int32_t size : {3, 1}) {
        TChunk& chunk = list.LoadChunk(stream);
        EXPECT_EQ(chunk.Data().Capacity(), size);
        TPNGImage other;
        // The copy is made with the source's class, so the first round copies a TChunkTEXT, whose
        // preset is shorter than the body, and the second a plain TChunk.
        TChunk& copy = other.Chunks().AddNew(chunk.ClassType());
        copy.Assign(chunk);
        EXPECT_EQ(copy.Data().Capacity(), size);
    }
    EXPECT_EQ(TChunkTEXT(list).Data().Capacity(), 2);
}

TEST_F(LoadChunkTest, TruncatedStreamsFailWithTheReadError) {
    const Bytes whole = Frame("gAMA", {0, 0, 0xB1, 0x8F});
    // The frame is 16 bytes, and the cuts fall inside the length (2), the type (6), the body (10)
    // and the CRC (15). None may leave a chunk in the list.
    for (size_t cut : {size_t(2), size_t(6), size_t(10), whole.size() - 1}) {
        Put(stream, Bytes(whole.begin(), whole.begin() + long(cut)));
        EXPECT_THROW(list.LoadChunk(stream), EReadError) << cut;
        EXPECT_EQ(list.Count(), 0);
    }
    // A length far beyond the stream fails before a body of that size exists.
    Bytes huge = whole;
    // The length now reads 0xFFFF0004, nearly 4 GB, or -65532 if taken as a signed 32-bit number.
    // Either way it has to end in the read error.
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    Put(stream, huge);
    EXPECT_THROW(list.LoadChunk(stream), EReadError);
}
