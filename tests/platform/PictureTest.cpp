/*
 * Exercises how TPicture chooses a graphic class by file extension, loads and saves through it,
 * and keeps its list of registered formats. The fixture gives each test a temporary directory for
 * real files. Registrations go through static calls and outlive any one TPicture, so a test that
 * adds a format must have it taken out again before the next one looks up "bmp". TNoteGraphic
 * stands in for a format other than the bitmap.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Graphics.h"
#include "support/TempDir.h"

namespace pg {
namespace {

// A graphic class that only records that it read a file.
class TNoteGraphic : public TGraphic {
public:
    static const TGraphicClassInfo ClassInfo;
    // The address of ClassInfo is the class's identity: the tests compare pointers, so there must
    // be one object per class.
    TGraphicClass ClassType() const override { return &ClassInfo; }
    void Assign(const TGraphic&) override {}
    void LoadFromStream(TStream& stream) override {
        // Takes the stream's whole size as the text length, so the stream has to stand at its
        // beginning.
        text.resize(static_cast<size_t>(stream.Size()));
        stream.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    }
    void SaveToStream(TStream& stream) override { stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size())); }
    std::string text;
};
// The explicit conversion makes the lambda's return type the base class pointer, not a pointer to
// TNoteGraphic.
const TGraphicClassInfo TNoteGraphic::ClassInfo{"TNoteGraphic", [] {
    return std::unique_ptr<TGraphic>(std::make_unique<TNoteGraphic>());
}};

class PictureTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, and after tests that registered nothing or have already
    // unregistered the class.
    void TearDown() override { TPicture::UnregisterGraphicClass(&TNoteGraphic::ClassInfo); }
    pg::support::TTempDir tempDir_{"pg_picture"};
    // Initialised from tempDir_, so it has to be declared after it.
    const std::string dir_ = tempDir_.Str();
};

TEST_F(PictureTest, BitmapServesBmpFromStartUpInAnyCase) {
    for (const char* extension : {"BMP", "bmp", "Bmp", ".bmp"})
        EXPECT_EQ(TPicture::FindGraphicClass(extension), &TBitmap::ClassInfo) << extension;
    EXPECT_EQ(TPicture::FindGraphicClass("png2"), nullptr);
    EXPECT_EQ(TPicture::FindGraphicClass(""), nullptr);
}

TEST_F(PictureTest, LoadsAFileThroughTheClassOfItsExtension) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf24bit);
    source.SetSize(3, 2);
    // Third byte of the first pixel in the second of two rows: rows loaded in the wrong order
    // would show.
    source.ScanLine(1)[2] = 99;
    const std::string name = dir_ + "/shot.Bmp";
    source.SaveToFile(name);

    TPicture picture;
    picture.LoadFromFile(name);
    ASSERT_NE(picture.Graphic(), nullptr);
    ASSERT_EQ(picture.Graphic()->ClassType(), &TBitmap::ClassInfo);
    const auto& bitmap = static_cast<const TBitmap&>(*picture.Graphic());
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.ScanLine(1)[2], 99);

    picture.SaveToFile(dir_ + "/copy.bmp");
    TBitmap copy;
    copy.LoadFromFile(dir_ + "/copy.bmp");
    EXPECT_EQ(copy.ScanLine(1)[2], 99);
}

TEST_F(PictureTest, RegisteredFormatsAreFoundAndRemoved) {
    TPicture::RegisterFileFormat("note", "Notes", &TNoteGraphic::ClassInfo);
    TPicture::RegisterFileFormat("txt", "Notes too", &TNoteGraphic::ClassInfo);
    EXPECT_EQ(TPicture::FindGraphicClass("NOTE"), &TNoteGraphic::ClassInfo);
    {
        const std::string name = dir_ + "/a.NoTe";
        TNoteGraphic note;
        note.text = "remember";
        note.SaveToFile(name);
        TPicture picture;
        picture.LoadFromFile(name);
        // Guards the cast below, which is unchecked.
        ASSERT_EQ(picture.Graphic()->ClassType(), &TNoteGraphic::ClassInfo);
        EXPECT_EQ(static_cast<TNoteGraphic*>(picture.Graphic())->text, "remember");
    }
    // One call drops both extensions, as removal goes by class and not by extension.
    TPicture::UnregisterGraphicClass(&TNoteGraphic::ClassInfo);
    EXPECT_EQ(TPicture::FindGraphicClass("note"), nullptr);
    EXPECT_EQ(TPicture::FindGraphicClass("txt"), nullptr);
    EXPECT_EQ(TPicture::FindGraphicClass("bmp"), &TBitmap::ClassInfo);
}

TEST_F(PictureTest, TheNewestRegistrationOfAnExtensionWins) {
    TPicture::RegisterFileFormat("BMP", "Notes pretending", &TNoteGraphic::ClassInfo);
    EXPECT_EQ(TPicture::FindGraphicClass("bmp"), &TNoteGraphic::ClassInfo);
    // The earlier registration was only hidden, not overwritten, so it serves "bmp" again.
    TPicture::UnregisterGraphicClass(&TNoteGraphic::ClassInfo);
    EXPECT_EQ(TPicture::FindGraphicClass("bmp"), &TBitmap::ClassInfo);
}

TEST_F(PictureTest, UnknownExtensionsAreNamedInTheError) {
    struct Case { std::string file; std::string message; };
    // None of these files is created, so the error has to come from the extension alone. In the
    // last case the dot belongs to the directory, which leaves the file without an extension.
    const Case cases[] = {
        {dir_ + "/x.zzz", "Unknown picture file extension (.zzz)"},
        {dir_ + "/noextension", "Unknown picture file extension (.)"},
        {dir_ + ".d/file", "Unknown picture file extension (.)"},
    };
    for (const Case& c : cases) {
        TPicture picture;
        try {
            picture.LoadFromFile(c.file);
            ADD_FAILURE() << c.file;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
}

TEST_F(PictureTest, AFailedLoadKeepsThePreviousGraphic) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(1, 1);
    source.SaveToFile(dir_ + "/good.bmp");
    TPicture picture;
    picture.LoadFromFile(dir_ + "/good.bmp");
    TGraphic* before = picture.Graphic();
    // The extension is known here, so the failure comes from opening the file, after the class was
    // found.
    EXPECT_THROW(picture.LoadFromFile(dir_ + "/missing.bmp"), EFOpenError);
    EXPECT_EQ(picture.Graphic(), before);
}

}  // namespace
}  // namespace pg
