// The bitmap, canvas and clipboard on the fake desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Graphics.h"
#include "platform/fake/FakePlatform.h"

namespace pg {
namespace {

using fake::TFakeDesktopScope;
using fake::TFakeWindow;

// Runs the real bitmap, canvas and clipboard code against a fake desktop that keeps its state in
// plain fields and logs calls as text. A test sets up the desktop, goes through TBitmap,
// Platform() or Clipboard(), then checks pixels, the desktop's stores and device bitmaps, and the
// call log. Handles change owner on the way: SaveToClipboardFormat makes a new bitmap for the
// caller, and SetAsHandle takes it over, whether it succeeds or throws. The log grows through a
// test, so exact comparisons clear it first.
bool Called(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class FakeGraphicsTest : public testing::Test {
protected:
    // Declared before the reference below, which binds to its platform: members are initialised in
    // order of declaration. Each test gets a fresh fixture, so changed settings do not reach the
    // next one.
    TFakeDesktopScope scope;
    fake::TFakePlatform& desktop = scope.platform;

    // A capture as the program does it: size, screen DC, BitBlt into the canvas.
    void Capture(TBitmap& bitmap, int32_t left, int32_t top, int32_t width, int32_t height) {
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        // Window 0 stands for the whole screen. A DC got from GetWindowDC has to be given back
        // with ReleaseDC, also when the copy fails, which is why the check on BitBlt does not end
        // the function.
        const DCHandle screen = Platform().GetWindowDC(0);
        EXPECT_TRUE(Platform().BitBlt(bitmap.Canvas().Handle(), 0, 0, bitmap.Width(), bitmap.Height(), screen, left,
                                      top, SRCCOPY));
        Platform().ReleaseDC(0, screen);
    }
    // A device bitmap of a 2x2 picture, as a capture hands it to the clipboard.
    static BitmapHandle ClipboardCopy(uint16_t& format) {
        TBitmap bitmap;
        bitmap.SetSize(2, 2);
        BitmapHandle data = 0;
        PaletteHandle palette = 0;
        bitmap.SaveToClipboardFormat(format, data, palette);
        return data;
    }
};

TEST_F(FakeGraphicsTest, DeviceBitmapFollowsTheScreenDepth) {
    for (int bits : {32, 24, 16, 8}) {
        desktop.ScreenBits = bits;
        TBitmap bitmap;
        bitmap.SetSize(3, 2);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
        EXPECT_EQ(bitmap.BitsPerPixel(), bits);
        desktop.ScreenBits = 32;  // fixed once sized
        EXPECT_EQ(bitmap.BitsPerPixel(), bits);
        // The screen is back at 32 bits by now, so a resize that asked for the screen depth again
        // would fail for 24, 16 and 8.
        bitmap.SetSize(5, 5);
        EXPECT_EQ(bitmap.BitsPerPixel(), bits);
    }
}

TEST_F(FakeGraphicsTest, BitBltFromTheScreenLandsInTheScanLines) {
    TFakeWindow red;
    red.Title = "red";
    red.Rect = {10, 10, 20, 20};
    red.Color = RGB(255, 0, 0);
    desktop.AddWindow(red);
    TBitmap bitmap;
    Capture(bitmap, 8, 9, 4, 3);
    const DCHandle dc = bitmap.Canvas().Handle();
    // Checked before the lookup by [], which would add an empty store for an unknown handle and
    // hide the real failure.
    ASSERT_EQ(desktop.Stores.count(dc), 1u);
    EXPECT_EQ(desktop.Stores[dc].Bits, bitmap.ScanLine(0)) << "the canvas draws into the bitmap's own memory";
    EXPECT_TRUE(Called(desktop.Calls, "GetWindowDC(0)"));
    EXPECT_TRUE(Called(desktop.Calls, "BitBlt(" + std::to_string(dc) + ",0,0,4,3,23644,8,9,0xcc0020)"));
    EXPECT_TRUE(Called(desktop.Calls, "ReleaseDC(0,23644)"));
    // Row 0 is y = 9 (desktop), row 1 is y = 10: desktop, desktop, red, red.
    const uint8_t* top = bitmap.ScanLine(0);
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3]}), (std::vector<int>{128, 0, 0, 0}));
    const uint8_t* row = bitmap.ScanLine(1);
    EXPECT_EQ((std::vector<int>{row[4], row[5], row[6]}), (std::vector<int>{128, 0, 0}));
    // The capture starts at x = 8, so the red window's left edge at x = 10 is pixel 2, bytes 8 to
    // 10. Bytes are blue, green, red, hence 0, 0, 255.
    EXPECT_EQ((std::vector<int>{row[8], row[9], row[10]}), (std::vector<int>{0, 0, 255}));
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // The same column two rows down, now at byte 2 * 3 = 6. It shows that blitted pixels go
    // through a format change like any others.
    EXPECT_EQ((std::vector<int>{bitmap.ScanLine(2)[6], bitmap.ScanLine(2)[7], bitmap.ScanLine(2)[8]}),
              (std::vector<int>{0, 0, 255}));
}

TEST_F(FakeGraphicsTest, BitBltWritesEachStoreFormat) {
    desktop.DesktopColor = RGB(255, 128, 0);
    struct Case { TPixelFormat format; std::vector<uint8_t> first; };
    // Both 16-bit results are stored low byte first. Green 128 becomes 32 in six bits, giving
    // 0xFC00, and 16 in five bits, giving 0x7E00. The one-bit case is close: the squared distance
    // is 127 * 127 + 255 * 255 = 81154 to white and 81409 to black.
    const Case cases[] = {
        {TPixelFormat::pf32bit, {0, 128, 255, 0}},
        {TPixelFormat::pf24bit, {0, 128, 255}},
        {TPixelFormat::pf16bit, {0x00, 0xFC}},   // 11111 100000 00000
        {TPixelFormat::pf15bit, {0x00, 0x7E}},   // 11111 10000 00000
        {TPixelFormat::pf8bit, {1}},             // nearest of the palette
        {TPixelFormat::pf1bit, {0x80}},          // white is nearer than black
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        if (c.format == TPixelFormat::pf8bit) {
            const TPaletteEntry entries[] = {{0, 0, 0, 0}, {250, 120, 10, 0}, {255, 255, 255, 0}};
            // Set before the capture, because the blit picks indices by the palette in place at
            // that moment. {250, 120, 10} is the nearest entry, index 1.
            bitmap.SetPalette(CreatePalette(entries, 3));
        }
        Capture(bitmap, 0, 0, 1, 1);
        // Only the pixel's own bytes are compared, since a row may be longer than its single
        // pixel.
        EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + c.first.size()), c.first)
            << static_cast<int>(c.format);
    }
}

TEST_F(FakeGraphicsTest, OffScreenPartsCopyAsBlackAndTheTargetIsClipped) {
    desktop.DesktopColor = RGB(9, 9, 9);
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(2, 1);
    const DCHandle screen = Platform().GetWindowDC(0);
    // Source x starts at -1, so target pixel 0 lies off the screen and turns black, while pixel 1
    // gets screen pixel 0 with its 9. The 5x5 request is cut to the 2x1 bitmap and still counts as
    // a success.
    EXPECT_TRUE(Platform().BitBlt(bitmap.Canvas().Handle(), 0, 0, 5, 5, screen, -1, 0, SRCCOPY));
    EXPECT_EQ((std::vector<int>{bitmap.ScanLine(0)[0], bitmap.ScanLine(0)[3]}), (std::vector<int>{0, 9}));
    EXPECT_FALSE(Platform().BitBlt(12345, 0, 0, 1, 1, screen, 0, 0, SRCCOPY)) << "unknown target";
}

TEST_F(FakeGraphicsTest, StoresLeaveTheListWhenTheirBitmapGoes) {
    const size_t before = desktop.Stores.size();
    {
        TBitmap bitmap;
        bitmap.SetSize(4, 4);
        // A resize must replace the store, not add a second one, or a blit could reach memory the
        // bitmap no longer uses.
        bitmap.SetSize(8, 8);
        EXPECT_EQ(desktop.Stores.size(), before + 1);
        bitmap.SetPixelFormat(TPixelFormat::pf8bit);
        ASSERT_EQ(desktop.Stores.size(), before + 1);
        // begin() finds this bitmap's store only because a fresh desktop holds no others.
        EXPECT_EQ(desktop.Stores.begin()->second.ColorTable.size(), 256u) << "default colour table";
        const TPaletteEntry entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
        bitmap.SetPalette(CreatePalette(entries, 2));
        // The handle is asked for again after the format change, not kept from before. The two
        // entries replace the whole default table.
        EXPECT_EQ(desktop.Stores[bitmap.Canvas().Handle()].ColorTable.size(), 2u);
    }
    EXPECT_EQ(desktop.Stores.size(), before);
}

TEST(FakeGraphicsLifetime, ABitmapMayOutliveTheDesktop) {
    // Declared outside the scope so that it is destroyed after the desktop, and tested without the
    // fixture, whose desktop would live to the end of the test.
    TBitmap bitmap;
    {
        TFakeDesktopScope scope;
        bitmap.SetSize(2, 2);
        EXPECT_EQ(scope.platform.Stores.size(), 1u);
    }
    // Changing the palette would normally update the desktop's store. With the desktop gone it
    // must leave it alone, and so must the destructor that runs at the end of the test.
    bitmap.SetPalette(0);
    SUCCEED() << "the store did not touch the gone desktop (ASan checks this)";
}

TEST_F(FakeGraphicsTest, ClipboardFormatGivesANewDeviceCopyAndAPaletteCopy) {
    const int32_t palettes = LivePaletteCount();
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(3, 2);
    const TPaletteEntry entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    bitmap.SetPalette(CreatePalette(entries, 2));
    bitmap.ScanLine(1)[2] = 1;
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_EQ(desktop.DeviceBitmaps.count(data), 1u);
    const fake::TFakeDeviceBitmap& copy = desktop.DeviceBitmaps[data];
    EXPECT_EQ(copy.Width, 3);
    EXPECT_EQ(copy.Height, 2);
    EXPECT_EQ(copy.BitsPerPixel, 8);
    // Row 1, column 2 of the copy: the rows lie top first, Stride bytes apart.
    EXPECT_EQ(copy.Bits[copy.Stride + 2], 1);
    EXPECT_EQ(copy.ColorTable.size(), 2u);
    EXPECT_NE(palette, 0);
    EXPECT_NE(palette, bitmap.Palette());
    EXPECT_EQ(PaletteEntryCount(palette), 2);
    bitmap.ScanLine(1)[2] = 0;
    EXPECT_EQ(copy.Bits[copy.Stride + 2], 1) << "a copy, not the bitmap's memory";
    EXPECT_TRUE(DeletePalette(palette));
    // Once the caller deletes the copy, the one palette left over is the bitmap's own.
    EXPECT_EQ(LivePaletteCount(), palettes + 1);

    TBitmap plain;
    plain.SetSize(1, 1);
    // The palette variable still holds the handle just deleted, so the 0 below shows that the call
    // writes it even when there is nothing to copy.
    plain.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(palette, 0) << "no palette, no copy";
    EXPECT_EQ(desktop.DeviceBitmaps[data].BitsPerPixel, 32);
}

TEST_F(FakeGraphicsTest, EmptyBitmapCannotGoToTheClipboard) {
    TBitmap bitmap;
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    EXPECT_THROW(bitmap.SaveToClipboardFormat(format, data, palette), EOutOfMemory);
    // The exception comes before any device bitmap is made, so the caller has nothing to free.
    EXPECT_TRUE(desktop.DeviceBitmaps.empty());
}

TEST_F(FakeGraphicsTest, SetAsHandleReplacesTheClipboardContents) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    uint16_t format = 0;
    BitmapHandle first = 0, second = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, first, palette);
    Clipboard().SetAsHandle(format, first);
    EXPECT_EQ(desktop.ClipboardContents, (std::map<uint16_t, intptr_t>{{CF_BITMAP, first}}));
    EXPECT_FALSE(desktop.ClipboardOpen);

    desktop.Calls.clear();
    bitmap.SaveToClipboardFormat(format, second, palette);
    Clipboard().SetAsHandle(format, second);
    // The order counts: emptying and setting need an open clipboard, and emptying after setting
    // would throw away the new bitmap. CF_BITMAP appears as 2.
    EXPECT_EQ(desktop.Calls, (std::vector<std::string>{
                                 "CreateDeviceBitmap(2,2,32)", "OpenClipboard()", "EmptyClipboard()",
                                 "SetClipboardData(2," + std::to_string(second) + ")", "CloseClipboard()"}));
    EXPECT_EQ(desktop.ClipboardContents, (std::map<uint16_t, intptr_t>{{CF_BITMAP, second}}));
    EXPECT_EQ(desktop.DeviceBitmaps.count(first), 0u) << "emptying freed the bitmap the clipboard held";
    // The clipboard owns this bitmap now, so neither the program nor the test may delete it.
    EXPECT_EQ(desktop.DeviceBitmaps.count(second), 1u);
}

TEST_F(FakeGraphicsTest, LockedClipboardRaisesAndFreesTheHandle) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, data, palette);
    desktop.ClipboardLocked = true;
    // Caught by hand because the message is checked too. ADD_FAILURE is reached only if nothing is
    // thrown.
    try {
        Clipboard().SetAsHandle(format, data);
        ADD_FAILURE();
    } catch (const EClipboardException& e) {
        EXPECT_STREQ(e.what(), "Cannot open clipboard");
    }
    EXPECT_TRUE(desktop.ClipboardContents.empty());
    // SetAsHandle owns the handle from the call on, so it has to free it even though the clipboard
    // never opened. The caller must not delete it again.
    EXPECT_TRUE(desktop.DeviceBitmaps.empty());
    EXPECT_FALSE(Called(desktop.Calls, "CloseClipboard()")) << "nothing to close";
}

// Another program holding the clipboard for a moment (a clipboard manager
// reading the last copy) is waited out: tries with growing pauses, a little
// under a second in all, before "Cannot open clipboard".
TEST_F(FakeGraphicsTest, BusyClipboardIsTriedAgainWithGrowingPauses) {
    struct Case {
        int busyAttempts;
        bool locked;
        std::vector<std::string> sleeps;
    };
    const std::vector<std::string> all = {"Sleep(25)", "Sleep(50)", "Sleep(100)", "Sleep(200)", "Sleep(400)"};
    // One failed open costs one pause, so three cost 25 + 50 + 100 = 175 ms. The locked case goes
    // through all five pauses, 775 ms in all, inside the 700 to 1000 range checked below.
    for (const Case& c : {Case{1, false, {"Sleep(25)"}}, Case{3, false, {"Sleep(25)", "Sleep(50)", "Sleep(100)"}},
                          Case{0, true, all}}) {
        SCOPED_TRACE(c.busyAttempts);
        desktop.ClipboardBusyAttempts = c.busyAttempts;
        desktop.ClipboardLocked = c.locked;
        // All cases share one desktop, so the log and the clock start over each time. The
        // clipboard contents do not; each successful case replaces the bitmap of the one before.
        desktop.Calls.clear();
        desktop.Clock = 0;
        uint16_t format = 0;
        const BitmapHandle data = ClipboardCopy(format);
        if (c.locked) {
            EXPECT_THROW(Clipboard().SetAsHandle(format, data), EClipboardException);
            EXPECT_LE(desktop.Clock, 1000u);
            EXPECT_GE(desktop.Clock, 700u);
        } else {
            Clipboard().SetAsHandle(format, data);
            EXPECT_EQ(desktop.ClipboardContents, (std::map<uint16_t, intptr_t>{{CF_BITMAP, data}}));
        }
        std::vector<std::string> sleeps;
        for (const std::string& call : desktop.Calls)
            if (call.rfind("Sleep(", 0) == 0) sleeps.push_back(call);
        EXPECT_EQ(sleeps, c.sleeps);
        // One more try than pauses: the last try is followed by success or by the exception, never
        // by another pause.
        EXPECT_EQ(std::count(desktop.Calls.begin(), desktop.Calls.end(), "OpenClipboard()"),
                  static_cast<long>(c.sleeps.size() + 1));
    }
}

TEST_F(FakeGraphicsTest, RefusedClipboardDataRaisesClosesAndFreesTheHandle) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, data, palette);
    desktop.FailSetClipboardData = true;
    // Here the clipboard opens but refuses the data, so ownership has not passed to it and the
    // bitmap would leak if SetAsHandle did not delete it.
    EXPECT_THROW(Clipboard().SetAsHandle(format, data), EClipboardException);
    EXPECT_FALSE(desktop.ClipboardOpen);
    // Deletion is the last call, after the clipboard is closed, so other programs are not kept out
    // while cleaning up.
    EXPECT_EQ(desktop.Calls.back(), "DeleteBitmap(" + std::to_string(data) + ")");
    EXPECT_TRUE(desktop.DeviceBitmaps.empty());
}

}  // namespace
}  // namespace pg
