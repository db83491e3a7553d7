/*
 * Checks which windows get into the global WindowList, under what names and in what order, on a
 * fake desktop. EnumTopLevelProc does the filtering and appends a name and a handle to two
 * parallel vectors; the tests reach it through EnumChildWindows on the desktop or call it directly
 * with one handle. The list outlives a test and grows with every enumeration, so the fixture
 * resets it before and after each test, and tests that expect fresh contents reset it in between.
 * ForegroundListedWindow is held to the same filter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "utils/WindowList.h"

namespace pg {
namespace {

class WindowListTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWindowList(); }
    void TearDown() override { ResetWindowList(); }

    // A parent and owner of 0 make a plain top-level window. Each new window goes on top of the
    // earlier ones, so enumerations list windows in the reverse order of their creation.
    WindowHandle Add(const std::string& title, bool visible = true, WindowHandle parent = 0, WindowHandle owner = 0) {
        fake::TFakeWindow w;
        w.Title = title;
        w.Visible = visible;
        w.Parent = parent;
        w.Owner = owner;
        w.Rect = {10, 10, 110, 90};
        return fake().AddWindow(w);
    }
    // Appends to whatever the list already holds. The 1 is an extra value that the callback
    // ignores.
    void Enumerate() { Platform().EnumChildWindows(Platform().GetDesktopWindow(), EnumTopLevelProc, 1); }
    fake::TFakePlatform& fake() { return desktop_.platform; }

    static std::vector<std::string> Names() { return WindowList.WindowNames; }
    static std::vector<WindowHandle> Handles() { return WindowList.WindowHandles; }
    // The count is kept apart from the two vectors, so all three have to move together for an
    // index to mean the same window in each.
    static void ExpectConsistent() {
        EXPECT_EQ(WindowList.WindowNames.size(), static_cast<size_t>(WindowList.WindowCount));
        EXPECT_EQ(WindowList.WindowHandles.size(), static_cast<size_t>(WindowList.WindowCount));
    }

private:
    // As a member it exists before SetUp and until after TearDown, so both resets run with the
    // fake platform in place.
    fake::TFakeDesktopScope desktop_;
};

TEST_F(WindowListTest, StartsEmptyAndAnEmptyDesktopAddsNothing) {
    EXPECT_EQ(WindowList.WindowCount, 0);
    Enumerate();
    EXPECT_EQ(WindowList.WindowCount, 0);
    ExpectConsistent();
}

TEST_F(WindowListTest, OnlyVisibleTopLevelWindowsWithoutOwnerAreListed) {
    const WindowHandle shown = Add("Shown");
    Add("Hidden", false);
    Add("Child", true, shown);
    // A top-level window with an owner. In Win32, GetParent returns the owner of such a popup, so
    // asking for the parent can rule out dialogs as well as children.
    Add("Owned dialog", true, 0, shown);
    const WindowHandle minimized = Add("Minimized");
    fake().Window(minimized).Minimized = true;  // still visible to the window manager
    const WindowHandle gone = Add("Gone");
    fake().DestroyWindow(gone);

    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Minimized", "Shown"}));
    EXPECT_EQ(Handles(), (std::vector<WindowHandle>{minimized, shown}));
    ExpectConsistent();
}

TEST_F(WindowListTest, FilterAsksIsWindowThenParentThenVisibility) {
    const WindowHandle top = Add("Top");
    const WindowHandle child = Add("Child", true, top);
    const WindowHandle dead = Add("Dead");
    fake().DestroyWindow(dead);

    fake().Calls.clear();
    // The callback has to return nonzero even for a window it rejects, because 0 would stop the
    // enumeration and lose the windows after it.
    EXPECT_NE(EnumTopLevelProc(child, 1), 0);
    // The log ends at the first question that rules the window out: a child is never asked about
    // its visibility, and a destroyed window below gets no further than IsWindow.
    EXPECT_EQ(fake().Calls, (std::vector<std::string>{"IsWindow(" + std::to_string(child) + ")",
                                                       "GetParent(" + std::to_string(child) + ")"}));
    fake().Calls.clear();
    EXPECT_NE(EnumTopLevelProc(dead, 1), 0);
    EXPECT_EQ(fake().Calls, (std::vector<std::string>{"IsWindow(" + std::to_string(dead) + ")"}));
    EXPECT_EQ(WindowList.WindowCount, 0);
    EXPECT_NE(EnumTopLevelProc(top, 0), 0) << "the extra value is ignored";
    EXPECT_EQ(Names(), (std::vector<std::string>{"Top"}));
}

TEST_F(WindowListTest, NamesComeFromTitleOrClassAndHoldAtMost253Characters) {
    struct TCase {
        std::string Title, ClassName, Name;
    };
    const std::string long300(300, 't');
    // The class name stands in only for an empty title, and a window with neither is still listed,
    // under an empty name. Lengths 253 and 254 sit on both sides of the limit: the first is kept
    // whole, the second loses one byte.
    const std::vector<TCase> cases = {
        {"Calculator", "CalcFrame", "Calculator"},
        {"", "CalcFrame", "CalcFrame"},
        {"", "", ""},
        {long300, "C", long300.substr(0, 253)},
        {std::string(253, 'x'), "C", std::string(253, 'x')},
        {std::string(254, 'y'), "C", std::string(253, 'y')},
        {"", std::string(300, 'k'), std::string(253, 'k')},
        {"\xC4rger \"quoted\"", "C", "\xC4rger \"quoted\""},
    };
    for (const TCase& c : cases) {
        fake::TFakeWindow w;
        w.Title = c.Title;
        w.ClassName = c.ClassName;
        const WindowHandle h = fake().AddWindow(w);
        // Empties the list so that the window under test is entry 0; the ASSERT on the count
        // guards that index.
        ResetWindowList();
        EnumTopLevelProc(h, 1);
        ASSERT_EQ(WindowList.WindowCount, 1) << c.Title;
        EXPECT_EQ(WindowList.WindowNames[0], c.Name) << "title of " << c.Title.size() << " bytes";
        fake().DestroyWindow(h);
    }
}

// The 253 bytes are bytes of the ANSI code page: a title longer than that is
// cut at the last whole character, never inside a UTF-8 sequence (the
// manifest's code page) or a double-byte character (932, on systems older
// than Windows 10 1903).
TEST_F(WindowListTest, LongTitleIsCutAtAWholeCharacter) {
    struct TCase {
        uint32_t CodePage;
        std::string Title, Name;
    };
    // Both strings are made of two-byte characters, 260 and 254 bytes long, so byte 253 is the
    // first half of a character and the cut falls back to 252. One single-byte character in front
    // shifts the pairs, and 1 + 252 fills the 253 exactly. The second byte of the 932 character,
    // 0x58, is also a plain ASCII letter, so a byte alone does not show where a character ends.
    std::string omegas, sus;
    for (int k = 0; k < 130; ++k) omegas += "\xCE\xA9";
    for (int k = 0; k < 127; ++k) sus += "\x83\x58";
    const std::vector<TCase> cases = {
        {65001, omegas, omegas.substr(0, 252)},              // 253 bytes end in half an Ω
        {65001, "x" + omegas, "x" + omegas.substr(0, 252)},  // 253 bytes end with a whole one
        {932, sus, sus.substr(0, 252)},                      // the 253rd byte leads a character
        {932, "a" + sus, "a" + sus.substr(0, 252)},
        {1252, std::string(300, '\xF6'), std::string(253, '\xF6')},
    };
    for (const TCase& c : cases) {
        // Set before the name is read, since the same limit cuts at different places depending on
        // the code page.
        fake().UseCodePage(c.CodePage);
        fake::TFakeWindow w;
        w.Title = c.Title;
        const WindowHandle h = fake().AddWindow(w);
        ResetWindowList();
        EnumTopLevelProc(h, 1);
        ASSERT_EQ(WindowList.WindowCount, 1);
        EXPECT_EQ(WindowList.WindowNames[0], c.Name) << c.CodePage << ", title of " << c.Title.size() << " bytes";
        fake().DestroyWindow(h);
    }
}

// "-active" asks for the window in front when the picture is taken: only one
// the list could hold counts.
TEST_F(WindowListTest, ForegroundWindowCountsOnlyWhenTheListCouldHoldIt) {
    const WindowHandle shown = Add("Shown");
    const WindowHandle hidden = Add("Hidden", false);
    const WindowHandle child = Add("Child", true, shown);
    // No enumeration runs first, so the list is empty and the answer comes from the filter, not
    // from a lookup. The desktop itself and the lack of any foreground window both give 0.
    const struct {
        WindowHandle Foreground, Expected;
    } cases[] = {{shown, shown}, {hidden, 0}, {child, 0}, {fake().Desktop, 0}, {0, 0}};
    for (const auto& c : cases) {
        fake().Foreground = c.Foreground;
        EXPECT_EQ(ForegroundListedWindow(), c.Expected) << c.Foreground;
    }
}

// The count given to GetWindowTextA and GetClassNameA includes the terminating null, so 254 leaves
// 253 bytes for the name.
TEST_F(WindowListTest, NameCallsUseA255ByteBufferWithCount254) {
    const WindowHandle titled = Add("T");
    const WindowHandle untitled = Add("");
    fake().Calls.clear();
    EnumTopLevelProc(titled, 1);
    EnumTopLevelProc(untitled, 1);
    const auto& calls = fake().Calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetWindowTextA(" + std::to_string(titled) + ",254)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetClassNameA(" + std::to_string(untitled) + ",254)"), calls.end());
    // A window with a title must not be asked for its class at all.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "GetClassNameA(" + std::to_string(titled) + ",254)"), calls.end());
}

TEST_F(WindowListTest, EveryEnumerationAppendsInZOrderAndDuplicatesStay) {
    const WindowHandle first = Add("Same");
    const WindowHandle second = Add("Same");
    const WindowHandle other = Add("Other");

    Enumerate();
    // Changes the order from other, second, first to first, other, second. The second enumeration
    // appends that order after the old entries, and equal titles are told apart by their handles
    // alone.
    fake().BringWindowToTop(first);
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Other", "Same", "Same", "Same", "Other", "Same"}));
    EXPECT_EQ(Handles(), (std::vector<WindowHandle>{other, second, first, first, other, second}));
    ExpectConsistent();
}

TEST_F(WindowListTest, EntriesOfClosedWindowsStayWithTheirOldNames) {
    const WindowHandle h = Add("Before");
    Enumerate();
    // The new title must not show up: the entry keeps the name read during the first enumeration,
    // and the second one neither finds the destroyed window nor removes its entry.
    fake().Window(h).Title = "After";
    fake().DestroyWindow(h);
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Before"}));
    EXPECT_EQ(Handles(), (std::vector<WindowHandle>{h}));
}

// Suspended store apps and windows on other virtual desktops are visible to
// the window manager but cloaked by the compositor: not listed. Without a
// compositor to ask (Windows 7 without composition, Wine) nothing is cloaked.
TEST_F(WindowListTest, CloakedWindowsAreLeftOutWhenTheCompositorSaysSo) {
    const WindowHandle shown = Add("Shown");
    const WindowHandle cloaked = Add("Cloaked");
    // The window stays visible, so only the compositor's answer can keep it out.
    fake().Window(cloaked).Cloaked = true;

    fake().Compositor = true;
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Shown"}));
    EXPECT_EQ(Handles(), (std::vector<WindowHandle>{shown}));

    // Without this the second enumeration would add to the first one's entry. The window is still
    // marked as cloaked; only the compositor goes away, and that alone brings it back into the
    // list.
    ResetWindowList();
    fake().Compositor = false;
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cloaked", "Shown"}));
    ExpectConsistent();
}

}  // namespace
}  // namespace pg
