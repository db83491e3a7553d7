// The command-line front end of pixgrab.exe under Wine: usage text, unknown
// arguments, "-silent", the window listing and the "-w" lookup on real
// windows, and the tokenizer on exact raw command lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../UsageText.h"
#include "WineHarness.h"

namespace {

using pg::e2e::RunPixgrab;
using pg::e2e::RunPixgrabRaw;
using pg::e2e::RunPixgrabRawLine;
using pg::e2e::TRunResult;
using pg::e2e::TWindowRecipe;
using pg::e2e::TWinHost;

// Counts whole-line matches only, so a title that is merely part of a longer listed line adds
// nothing.
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The last line gets its line end too, as the tests compare the result with the whole standard
// output; an empty list gives empty text.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The output of one successful "-w". The name is the text as pixgrab prints it, which for a title
// with high bytes differs from the bytes the host was given. The handle is expected in signed
// decimal.
std::string FoundLines(const std::string& name, intptr_t handle) {
    return Crlf({"Window name to find is \"" + name + "\"", "Found window with name \"" + name + "\"",
                 "Handle of this window is \"" + std::to_string(static_cast<long long>(handle)) + "\""});
}

// The output of one "-w" that finds nothing. The name is the one left after pixgrab has split the
// line and removed the double quotes, so callers pass that form and not the raw text.
std::string NotFoundLines(const std::string& name) {
    return Crlf({"Window name to find is \"" + name + "\"",
                 "Sorry, window not found \"" + name + "\" (check name spelling?)"});
}

// Compared byte for byte with what pixgrab prints, so this text and the program's message can only
// change together.
const std::string kMustSpecify =
    "Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow";

// ---------------------------------------------------------------------------
// Runs without any window of ours.

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override { PG_REQUIRE_WINE(); }
};

TEST_F(FrontEnd, NoArgumentsPrintsUsageByteForByte) {
    std::vector<std::string> lines = {"pixgrab - PixelGrabber command line V2", PIXGRAB_MAKER_WEB_ADDRESS};
    lines.insert(lines.end(), kUsageAfterLine2.begin(), kUsageAfterLine2.end());
    // The two lines above and 25 from kUsageAfterLine2. The check comes before the further options
    // are added, so a line lost or gained in the first part shows up here and not as a long text
    // difference.
    ASSERT_EQ(lines.size(), 27u);
    lines.insert(lines.end(), kUsageMoreOptions.begin(), kUsageMoreOptions.end());
    const std::string expected = Crlf(lines);
    TRunResult run = RunPixgrab({});
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.StdOut, expected);
    EXPECT_EQ(run.Lines().size(), 27u + kUsageMoreOptions.size());
}

TEST_F(FrontEnd, UnknownArgumentStopsTheRun) {
    struct Case {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {{"-q"}, Crlf({"Unknown argument -q", "Terminating..."})},
        {{"-C"}, Crlf({"Unknown argument -C", "Terminating..."})},  // option names are case-sensitive
        {{"--c"}, Crlf({"Unknown argument --c", "Terminating..."})},
        // Nothing after the unknown argument is read, and the earlier -c captures nothing.
        {{"-c", "-q", "-l"}, Crlf({"Unknown argument -q", "Terminating..."})},
        {{"-w", "PgE2E none", "-x"},
         NotFoundLines("PgE2E none") + Crlf({"Unknown argument -x", "Terminating..."})},
    };
    for (const auto& c : cases) {
        TRunResult run = RunPixgrab(c.Args);
        // An unknown argument ends the run with exit code 0, unlike a refused value such as "-ff
        // gif", which ends with 2. Scripts can tell it only by the output.
        EXPECT_EQ(run.ExitCode, 0) << c.Args.front() << "\n" << run.Describe();
        EXPECT_EQ(run.StdOut, c.Expected) << c.Args.front();
    }
}

// "-silent" works from its place in the line onwards: with "-w one -silent -w two" the first
// lookup has already printed its lines and the second prints none. The message of an unknown
// argument is silenced as well.
TEST_F(FrontEnd, SilentSilencesOnlyWhatFollowsIt) {
    struct Case {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {{"-silent", "-w", "PgE2E none"}, ""},
        {{"-silent", "-q"}, ""},
        {{"-w", "PgE2E one", "-silent", "-w", "PgE2E two"}, NotFoundLines("PgE2E one")},
        {{"-w", "PgE2E one", "-silent", "-bogus"}, NotFoundLines("PgE2E one")},
    };
    for (const auto& c : cases) {
        TRunResult run = RunPixgrab(c.Args);
        EXPECT_EQ(run.ExitCode, 0) << run.Describe();
        // The first argument alone would not tell the two cases that start with "-w" apart, so the
        // last one is shown too.
        EXPECT_EQ(run.StdOut, c.Expected) << c.Args.front() << " " << c.Args.back();
    }
}

TEST_F(FrontEnd, MissingWindowNameAsksForOneAndGoesOn) {
    // "-w" as the last argument ends the loop; an empty quoted name is skipped over.
    TRunResult last = RunPixgrab({"-w"});
    EXPECT_EQ(last.StdOut, Crlf({kMustSpecify})) << last.Describe();
    // Passed as raw text so that the empty quoted name reaches the tokenizer as written. The
    // second lookup's lines prove that the run went on after asking for a name.
    TRunResult empty = RunPixgrabRaw("-w \"\" -w \"PgE2E none\"");
    EXPECT_EQ(empty.StdOut, Crlf({kMustSpecify}) + NotFoundLines("PgE2E none")) << empty.Describe();
    // A name that holds nothing but quotes is empty once they are removed.
    TRunResult quotes = RunPixgrabRaw("-w \\\"\\\"");
    EXPECT_EQ(quotes.StdOut, Crlf({kMustSpecify})) << quotes.Describe();
}

// ---------------------------------------------------------------------------
// One window host for the whole suite: what -l lists and -w finds.

class WindowsOnDesktop : public ::testing::Test {
protected:
    // The values index the recipes, the host's handles and the Parent and Owner links, so SetUp
    // has to build the recipes in this order. kCount stays last as the number of windows, and a
    // new entry needs its own case in Title, or it gets an empty title.
    enum Index {
        kVisible,
        kHidden,
        kChild,
        kOwned,
        kUntitled,
        kLong,
        kTwinA,
        kTwinB,
        kHighBytes,
        kMinimized,
        kOwnThread,
        kCount
    };

    // The process id keeps the titles apart from those of another test process on the same
    // desktop; without it the exact counts and the first-match lookups could meet foreign windows.
    static std::string Tag() { return std::to_string(static_cast<long>(::getpid())); }
    // Gives the same text at each call within one process, so the tests work out a window's title
    // again instead of storing it.
    static std::string Title(Index index) {
        switch (index) {
        case kVisible: return "PgE2E Visible " + Tag();
        case kHidden: return "PgE2E Hidden " + Tag();
        case kChild: return "PgE2E Child " + Tag();
        case kOwned: return "PgE2E Owned " + Tag();
        case kUntitled: return "";
        case kLong: {
            std::string title = "PgE2E Long " + Tag() + " ";
            // The length ends the loop and i only picks the letter, so the title has exactly 300
            // characters whatever the length of the process id. With a five-digit id the start
            // takes 17 characters and 283 letters follow.
            for (int i = 0; title.size() < 300; ++i) title.push_back(static_cast<char>('a' + i % 26));
            return title;
        }
        case kTwinA:
        case kTwinB: return "PgE2E Twin " + Tag();
        // Single bytes of code page 1252. The space after \xE9 also ends that escape, which would
        // otherwise take in any hexadecimal digits that followed.
        case kHighBytes: return "PgE2E Caf\xE9 \xC4\xD6\xFC\xDF " + Tag();
        case kMinimized: return "PgE2E Minimized " + Tag();
        case kOwnThread: return "PgE2E Thread " + Tag();
        default: return "";
        }
    }
    // The window without a title is listed and found by this name, so it carries the process id as
    // the titles do.
    static std::string UntitledClass() { return "PgE2EUntitled" + Tag(); }

    static void SetUpTestSuite() {}
    // Ends the shared host with the suite instead of leaving it to the destruction of static
    // objects at program exit.
    static void TearDownTestSuite() { host_.reset(); }

    // The first test to get here starts the host and the later ones share it, so a test must not
    // close, rename or reorder its windows. A host that failed to start is kept, not started
    // again, and then each later test stops at the check at the end.
    void SetUp() override {
        PG_REQUIRE_WINE();
        if (!host_) {
            std::vector<TWindowRecipe> recipes;
            int x = 20;
            for (int i = 0; i < kCount; ++i) {
                // Each window is placed 30 to the right of and 10 below the one before: index 0 is
                // at (20, 40), index 5 at (170, 90).
                TWindowRecipe recipe = TWindowRecipe::Titled(Title(static_cast<Index>(i)));
                recipe.X = x;
                recipe.Y = 40 + 10 * i;
                recipe.Width = 160;
                recipe.Height = 90;
                x += 30;
                recipes.push_back(recipe);
            }
            recipes[kHidden].Hidden = true;
            recipes[kChild].Parent = kVisible;
            // A child's position counts from its parent's client area, so the staggered desktop
            // position is replaced by one that lies inside the 160 by 90 parent.
            recipes[kChild].X = 10;
            recipes[kChild].Y = 10;
            recipes[kChild].Width = 40;
            recipes[kChild].Height = 30;
            recipes[kOwned].Owner = kVisible;
            recipes[kUntitled].ClassName = UntitledClass();
            recipes[kMinimized].Minimized = true;
            recipes[kOwnThread].OwnThread = true;
            host_ = std::make_unique<TWinHost>(recipes);
        }
        ASSERT_TRUE(host_->Ok()) << host_->Error();
    }

    // Valid only once SetUp has passed, since the pointer is empty before that.
    static TWinHost& Host() { return *host_; }

private:
    static inline std::unique_ptr<TWinHost> host_;
};

TEST_F(WindowsOnDesktop, ListShowsVisibleTopLevelWindowsOnly) {
    TRunResult run = RunPixgrab({"-l"});
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    auto lines = run.Lines();
    // The desktop may hold windows of other programs, so the listing is checked by counts of our
    // own names and not as a whole.
    EXPECT_EQ(CountOf(lines, Title(kVisible)), 1u) << run.StdOut;
    EXPECT_EQ(CountOf(lines, Title(kMinimized)), 1u) << "a minimized window is still visible";
    EXPECT_EQ(CountOf(lines, Title(kOwnThread)), 1u);
    EXPECT_EQ(CountOf(lines, Title(kHidden)), 0u) << "hidden windows are not listed";
    EXPECT_EQ(CountOf(lines, Title(kChild)), 0u) << "child windows are not listed";
    EXPECT_EQ(CountOf(lines, Title(kOwned)), 0u) << "owned pop-ups are not listed";
    EXPECT_EQ(CountOf(lines, UntitledClass()), 1u) << "an untitled window is listed by its class name";
    EXPECT_EQ(run.StdOut.find("\r\n\r\n"), std::string::npos) << "no empty names expected from our windows";
    for (const auto& line : lines) EXPECT_LE(line.size(), 253u) << line;
}

TEST_F(WindowsOnDesktop, LongTitleIsListedWithItsFirst253Characters) {
    TRunResult run = RunPixgrab({"-l"});
    auto lines = run.Lines();
    const std::string full = Title(kLong);
    ASSERT_EQ(full.size(), 300u);
    // The process id stands within the first 253 characters, so the cut title still belongs to
    // this run alone.
    EXPECT_EQ(CountOf(lines, full.substr(0, 253)), 1u) << run.StdOut;
    // The cut name does not find the window by its full title.
    TRunResult lookup = RunPixgrab({"-w", full});
    // The name comes back with all 300 characters: the cut applies to the listed titles, not to
    // the name asked for, and so the two cannot be equal.
    EXPECT_EQ(lookup.StdOut, NotFoundLines(full));
}

// The host sets the title as bytes of its code page, 1252; pixgrab's text is
// UTF-8 (its manifest's code page), so it lists the title as those
// characters in UTF-8, and finds it by them, whether the command line came
// from a program of code page 1252 (launch.exe, the raw bytes) or from a
// UTF-8 terminal.
TEST_F(WindowsOnDesktop, HighByteTitleIsListedAndFoundAsItsCharacters) {
    // The same title in UTF-8, where each of the five characters above 0x7F takes two bytes: 0xE9
    // becomes C3 A9 and 0xDF becomes C3 9F.
    const std::string utf8 = "PgE2E Caf\xC3\xA9 \xC3\x84\xC3\x96\xC3\xBC\xC3\x9F " + Tag();
    TRunResult list = RunPixgrab({"-l"});
    EXPECT_EQ(CountOf(list.Lines(), utf8), 1u) << list.StdOut;
    TRunResult lookup = RunPixgrabRaw("-w \"" + Title(kHighBytes) + "\"");
    EXPECT_EQ(lookup.StdOut, FoundLines(utf8, Host().Handle(kHighBytes))) << lookup.Describe();
    lookup = RunPixgrab({"-w", utf8});
    EXPECT_EQ(lookup.StdOut, FoundLines(utf8, Host().Handle(kHighBytes))) << lookup.Describe();
}

// The list is never cleared: the second "-l" appends a second enumeration and
// prints the whole list, so the output holds the listing three times over.
TEST_F(WindowsOnDesktop, ListTwicePrintsTheGrownListAgain) {
    TRunResult run = RunPixgrab({"-l", "-l"});
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    auto lines = run.Lines();
    // With N windows the first "-l" prints N lines and the second prints 2N, 3N in all. The
    // comparison by thirds needs the desktop to stay unchanged between the two enumerations.
    ASSERT_EQ(lines.size() % 3, 0u) << run.StdOut;
    const auto third = static_cast<long>(lines.size() / 3);
    EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + third, lines.begin() + third)) << run.StdOut;
    EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + third, lines.begin() + 2 * third)) << run.StdOut;
    EXPECT_EQ(CountOf(lines, Title(kVisible)), 3u);
    // Two windows share this title, so each of the three copies of the listing holds it twice.
    EXPECT_EQ(CountOf(lines, Title(kTwinA)), 6u);
}

TEST_F(WindowsOnDesktop, LookupPrintsTheRealHandle) {
    TRunResult run = RunPixgrab({"-w", Title(kVisible)});
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    // The expected handle comes from the host that made the window, so the number is checked
    // against a source other than pixgrab.
    EXPECT_EQ(run.StdOut, FoundLines(Title(kVisible), Host().Handle(kVisible)));
    TRunResult thread = RunPixgrab({"-w", Title(kOwnThread)});
    EXPECT_EQ(thread.StdOut, FoundLines(Title(kOwnThread), Host().Handle(kOwnThread)));
    TRunResult untitled = RunPixgrab({"-w", UntitledClass()});
    EXPECT_EQ(untitled.StdOut, FoundLines(UntitledClass(), Host().Handle(kUntitled)));
}

TEST_F(WindowsOnDesktop, LookupMissesWhatIsNotListedOrNotExact) {
    const std::vector<std::string> names = {
        Title(kHidden), Title(kChild), Title(kOwned),
        "PgE2E Visible",                       // a prefix
        "pge2e visible " + Tag(),              // another letter case
        Title(kVisible) + " ",                 // a trailing space
    };
    for (const auto& name : names) {
        TRunResult run = RunPixgrab({"-w", name});
        EXPECT_EQ(run.ExitCode, 0) << run.Describe();
        // The name is printed as it was given, so the case with a trailing space also shows that
        // pixgrab does not trim it.
        EXPECT_EQ(run.StdOut, NotFoundLines(name)) << name;
    }
}

TEST_F(WindowsOnDesktop, SameTitleFindsTheFirstInEnumerationOrder) {
    TRunResult list = RunPixgrab({"-l"});
    EXPECT_EQ(CountOf(list.Lines(), Title(kTwinA)), 2u) << list.StdOut;

    const std::vector<intptr_t> order = Host().TopLevelOrder();
    auto a = std::find(order.begin(), order.end(), Host().Handle(kTwinA));
    auto b = std::find(order.begin(), order.end(), Host().Handle(kTwinB));
    // Has to come before the handles are read below, as a search that found nothing gives end(),
    // which must not be dereferenced.
    ASSERT_TRUE(a != order.end() && b != order.end()) << "both twins are top-level windows";
    // The host's order decides, not the order of creation: if twin B is enumerated before twin A,
    // B's handle is expected although the title was taken from A.
    const intptr_t first = a < b ? *a : *b;
    TRunResult run = RunPixgrab({"-w", Title(kTwinA)});
    EXPECT_EQ(run.StdOut, FoundLines(Title(kTwinA), first)) << "enumeration order: twin A "
                                                             << Host().Handle(kTwinA) << ", twin B "
                                                             << Host().Handle(kTwinB);
}

TEST_F(WindowsOnDesktop, ListThenSilentPrintsOnlyTheListing) {
    TRunResult listed = RunPixgrab({"-l"});
    TRunResult run = RunPixgrab({"-l", "-silent", "-w", Title(kVisible), "-l"});
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    // The second "-l" still runs but prints nothing; if it were heard, the output would hold the
    // listing three times and the lookup's lines as well. The separate run above serves as the
    // measure, so the desktop must not change between the two.
    EXPECT_EQ(run.StdOut, listed.StdOut);
}

// The tokenizer on exact command lines: "-w" prints the name it received
// (its double quotes removed), so each line shows how the raw text was split.
TEST_F(WindowsOnDesktop, RawCommandLinesAreSplitByTheQuotingRules) {
    const std::string visible = Title(kVisible);
    struct Case {
        std::string Raw;       // after the program name
        std::string Expected;  // whole stdout
    };
    // Backslashes count only before a double quote: each pair gives one, and an odd one left over
    // makes the quote literal. So a\\"b c" gives a\b c, with the quote opening a quoted part,
    // while a\\\"b gives a\"b. As "-w" then drops double quotes, a literal quote cannot be seen in
    // the output, only its effect on where the token ends.
    const std::vector<Case> cases = {
        {"-w \"" + visible + "\"", FoundLines(visible, Host().Handle(kVisible))},
        {"-w PgE2E\" Visible \"" + Tag(), FoundLines(visible, Host().Handle(kVisible))},
        {"-w \"" + visible, FoundLines(visible, Host().Handle(kVisible))},  // an open quote runs to the end
        {"-w \"PgE2E Visible\"\" \"" + Tag(), FoundLines(visible, Host().Handle(kVisible))},
        {"  \t-w\t \"" + visible + "\"   ", FoundLines(visible, Host().Handle(kVisible))},
        {"-w a\\b", NotFoundLines("a\\b")},
        {"-w a\\\\b", NotFoundLines("a\\\\b")},
        {"-w a\\\"b", NotFoundLines("ab")},                 // token a"b; -w drops the quote
        {"-w a\\\\\"b c\"", NotFoundLines("a\\b c")},
        {"-w a\\\\\\\"b", NotFoundLines("a\\b")},           // token a\"b
        {"-w \"a\"\"b\"", NotFoundLines("ab")},
        {"-w a\\\\", NotFoundLines("a\\\\")},               // a run at the end stays whole
        {"-w PgE2E\\\\\" x\" -q", NotFoundLines("PgE2E\\ x") + Crlf({"Unknown argument -q", "Terminating..."})},
    };
    for (const auto& c : cases) {
        TRunResult run = RunPixgrabRaw(c.Raw);
        EXPECT_EQ(run.ExitCode, 0) << c.Raw << "\n" << run.Describe();
        EXPECT_EQ(run.StdOut, c.Expected) << "raw line: " << c.Raw;
    }
}

TEST_F(WindowsOnDesktop, QuotedProgramNameIsOneTokenAndNotCounted) {
    // Split at its space, the program name would leave a piece to be read as an argument ahead of
    // "-w", and the output would not be the lookup's lines alone.
    TRunResult run = RunPixgrabRawLine("\"C:\\Program Files\\pix grab.exe\" -w \"" + Title(kVisible) + "\"");
    EXPECT_EQ(run.StdOut, FoundLines(Title(kVisible), Host().Handle(kVisible))) << run.Describe();
    TRunResult alone = RunPixgrabRawLine("\"C:\\Program Files\\pix grab.exe\"   ");
    // The spaces after the name add no empty argument, so the run counts as one without arguments
    // and prints as many lines as the usage test expects.
    EXPECT_EQ(alone.Lines().size(), 27u + kUsageMoreOptions.size())
        << "only the program name: the usage text\n" << alone.Describe();
}

}  // namespace
