/*
 * Feeds raw command lines to the whole program on a fake desktop and checks the exact text
 * printed, the exit code and the state left in the global Options. A test adds windows, starts a
 * run and then compares standard output, standard error, the log of platform calls and Options,
 * which keep their values after the run has ended. The list of enumerated windows is global too
 * and carries over from one run to the next, so a test with several runs must either reset it or
 * count the older entries in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "UsageText.h"
#include "pixgrab/Driver.h"
#include "platform/Exception.h"
#include "platform/fake/FakePlatform.h"
#include "utils/WindowList.h"

namespace pg {
namespace {

// Ends every line with CR LF, the last one too, so the result can be compared with the whole of
// standard output. An empty list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Each test gets a new fake desktop with the fixture, but the window list lives outside it and is
// therefore reset before and after. Run clears nothing: output, call log and window list pile up
// over several runs unless the test empties them itself.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWindowList(); }
    void TearDown() override { ResetWindowList(); }

    // Runs the program with the raw text after the program name.
    int Run(const std::string& arguments) {
        fake().CommandLine = "pixgrab.exe " + arguments;
        return RunProgram();
    }
    // A window added later is enumerated before the earlier ones, as if it lay on top. Tests
    // compare with the returned handle and pass one of their own where its value matters.
    WindowHandle Add(const std::string& title, WindowHandle handle = 0) {
        fake::TFakeWindow w;
        w.Handle = handle;
        w.Title = title;
        w.Rect = {20, 30, 220, 130};
        return fake().AddWindow(w);
    }
    fake::TFakePlatform& fake() { return desktop_.platform; }
    const std::string& Out() { return desktop_.platform.StdOut; }

private:
    fake::TFakeDesktopScope desktop_;
};

// The three lines all hold a program name and no argument: bare, followed by blanks and a tab, and
// quoted with a space inside the path.
TEST_F(DriverTest, NoArgumentsPrintTheUsageTextByteForByte) {
    Add("Some window");
    for (const char* line : {"pixgrab.exe", "pixgrab.exe   \t ", "\"C:\\My Tools\\pixgrab.exe\""}) {
        fake().StdOut.clear();
        fake().CommandLine = line;
        EXPECT_EQ(RunProgram(), 0);

        const std::string out = Out();
        const std::string line1 = "pixgrab - PixelGrabber command line V2\r\n";
        ASSERT_EQ(out.compare(0, line1.size(), line1), 0) << out;
        // Line 2 is the maker's web address of this build: one line of its own.
        const size_t end2 = out.find("\r\n", line1.size());
        ASSERT_NE(end2, std::string::npos);
        EXPECT_GT(end2, line1.size());
        // The search above stopped at the first CR LF pair, so this catches a single CR or LF
        // inside the line.
        EXPECT_EQ(out.substr(line1.size(), end2 - line1.size()).find_first_of("\r\n"), std::string::npos);
        // Lines 3 to 27 stay as they always were; the options for scripts follow.
        EXPECT_EQ(out.substr(end2 + 2), Lines(kUsageAfterLine2) + Lines(kUsageMoreOptions));
    }
}

// A whole run starts from fresh options, and a line with -silent would no longer be without
// arguments. So the flag is set by hand and MainRoutine is called directly.
TEST_F(DriverTest, UsageCannotBeSilenced) {
    fake().CommandLine = "pixgrab.exe";
    Options.Silent = true;
    MainRoutine();
    EXPECT_EQ(Out().rfind("pixgrab - PixelGrabber command line V2\r\n", 0), 0u);
}

// Option names are case-sensitive, and an empty quoted argument counts as unknown too. The exit
// code stays 0, and a -c that stands before the unknown argument must not have captured anything.
TEST_F(DriverTest, UnknownArgumentStopsBeforeAnyCapture) {
    const struct {
        const char* Arguments;
        const char* Unknown;
    } cases[] = {{"-c -q", "-q"}, {"-q -c", "-q"}, {"-C", "-C"}, {"--c", "--c"}, {"-c -tf -Silent", "-Silent"},
                 {"-L", "-L"}, {R"(-c "")", ""}};
    for (const auto& c : cases) {
        const char* arguments = c.Arguments;
        fake().StdOut.clear();
        fake().Calls.clear();
        EXPECT_EQ(Run(arguments), 0);
        EXPECT_EQ(Out(), Lines({std::string("Unknown argument ") + c.Unknown, "Terminating..."})) << arguments;
        for (const std::string& call : fake().Calls) {
            EXPECT_NE(call, "GetLocalTime()") << arguments;
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test that ignores the logged call's arguments.
            EXPECT_EQ(call.rfind("GetWindowRect", 0), std::string::npos) << arguments;
        }
    }
}

TEST_F(DriverTest, SilentTakesEffectWhereItStands) {
    Add("Alpha");
    EXPECT_EQ(Run("-silent -l"), 0);
    EXPECT_EQ(Out(), "");

    fake().StdOut.clear();
    // Without this reset the entry of the first run would still be listed, and the first -l below
    // would print Alpha twice.
    ResetWindowList();
    EXPECT_EQ(Run("-l -silent -l -q"), 0);
    EXPECT_EQ(Out(), Lines({"Alpha"})) << "lines after -silent, the unknown argument's too, are not printed";
}

// Each -l appends a new enumeration to the list and then prints all of it: two lines for the
// first, four for the second, six together.
TEST_F(DriverTest, ListingPrintsEveryEntryAndRepeatsEarlierOnes) {
    Add("Bottom");
    Add("Top");
    EXPECT_EQ(Run("-l -l"), 0);
    EXPECT_EQ(Out(), Lines({"Top", "Bottom", "Top", "Bottom", "Top", "Bottom"}));
}

TEST_F(DriverTest, ListingOfAnEmptyDesktopPrintsNothing) {
    fake::TFakeWindow hidden;
    hidden.Title = "Hidden";
    hidden.Visible = false;
    fake().AddWindow(hidden);
    EXPECT_EQ(Run("-l"), 0);
    EXPECT_EQ(Out(), "");
}

TEST_F(DriverTest, LookupFindsTheExactNameAndPrintsTheHandleAsSignedDecimal) {
    Add("Calculator");
    const WindowHandle negative = Add("Negative", -1234567);
    EXPECT_EQ(Run("-w Negative -w Calc -w calculator"), 0);
    EXPECT_EQ(Out(), Lines({
                         "Window name to find is \"Negative\"",
                         "Found window with name \"Negative\"",
                         "Handle of this window is \"-1234567\"",
                         "Window name to find is \"Calc\"",
                         "Sorry, window not found \"Calc\" (check name spelling?)",
                         "Window name to find is \"calculator\"",
                         "Sorry, window not found \"calculator\" (check name spelling?)",
                     }));
    // The last lookup decides. Negative was found first, but the two misses after it put the
    // target back to the desktop.
    EXPECT_FALSE(Options.WindowFound);
    EXPECT_EQ(Options.TargetWindow, fake().Desktop);
    (void)negative;
}

TEST_F(DriverTest, LookupStoresTheFoundWindow) {
    const WindowHandle calc = Add("Calculator");
    EXPECT_EQ(Run(R"(-w "Calculator")"), 0);
    EXPECT_TRUE(Options.WindowFound);
    EXPECT_EQ(Options.TargetWindow, calc);
    EXPECT_EQ(Options.WindowName, "Calculator");
    EXPECT_EQ(Out(), Lines({"Window name to find is \"Calculator\"", "Found window with name \"Calculator\"",
                            "Handle of this window is \"" + std::to_string(calc) + "\""}));
}

TEST_F(DriverTest, LookupRemovesEscapedQuotesFromTheName) {
    const WindowHandle quoted = Add("say hi");
    // The escaped quotes are literal characters that the program strips later. The bare quote
    // after say is what keeps the space inside the value.
    EXPECT_EQ(Run(R"(-w \"say" hi\")"), 0);
    EXPECT_EQ(Options.WindowName, "say hi");
    EXPECT_EQ(Options.TargetWindow, quoted);
}

TEST_F(DriverTest, MissingWindowNameAsksForOne) {
    const std::string ask = "Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow";
    const WindowHandle a = Add("A");

    // Empty quoted value: the loop goes on after it; the earlier lookup stays.
    EXPECT_EQ(Run(R"(-w A -w "" -l)"), 0);
    // A stands here twice, once from the lookup's enumeration and once from that of -l. The empty
    // name adds none, or there would be three.
    EXPECT_EQ(Out(), Lines({"Window name to find is \"A\"", "Found window with name \"A\"",
                            "Handle of this window is \"" + std::to_string(a) + "\"", ask, "A", "A"}));
    EXPECT_TRUE(Options.WindowFound);
    EXPECT_EQ(Options.TargetWindow, a);

    // A value that is only an escaped quote is empty once the quote is removed.
    fake().StdOut.clear();
    EXPECT_EQ(Run(R"(-w \" -l)"), 0);
    // Two entries are left from the run before and -l adds the third. The escaped quote opens no
    // quoted part, so -l is still an argument of its own.
    EXPECT_EQ(Out(), Lines({ask, "A", "A", "A"}));

    // Last argument: the value is empty and the loop ends.
    fake().StdOut.clear();
    EXPECT_EQ(Run("-w"), 0);
    EXPECT_EQ(Out(), Lines({ask}));
}

TEST_F(DriverTest, EarlierEnumerationsAreScannedFirst) {
    const WindowHandle old = Add("Twin");
    EXPECT_EQ(Run("-l"), 0);
    // Destroying the window does not remove its entry from the list; the next lookup appends the
    // new window behind it.
    fake().DestroyWindow(old);
    const WindowHandle newer = Add("Twin");
    ASSERT_NE(newer, old);

    fake().StdOut.clear();
    EXPECT_EQ(Run("-w Twin"), 0);
    EXPECT_EQ(Options.TargetWindow, old) << "the entry of the earlier enumeration comes first";
}

TEST_F(DriverTest, SameNameTakesTheFirstEnumerated) {
    Add("Twin");
    const WindowHandle top = Add("Twin");
    EXPECT_EQ(Run("-w Twin"), 0);
    EXPECT_EQ(Options.TargetWindow, top);
}

TEST_F(DriverTest, FailedSecondLookupResetsTheTarget) {
    Add("A");
    EXPECT_EQ(Run("-c -w A -w nosuchwindow"), 0);
    EXPECT_EQ(Out().find("Will capture window"), std::string::npos) << Out();
    EXPECT_FALSE(Options.WindowFound);
    EXPECT_EQ(Options.TargetWindow, fake().Desktop);
    // The name asked for is kept even when no window has it, so WindowFound must be checked before
    // the name is relied on.
    EXPECT_EQ(Options.WindowName, "nosuchwindow");
}

TEST_F(DriverTest, ValuesAreTakenAsTheyStandAndLaterOnesReplaceEarlier) {
    // An option takes the next argument as its value even if that looks like an option. The second
    // -fn then replaces "-c". Format and directory are lower-cased, the file name is not.
    EXPECT_EQ(Run(R"(-fn -c -ff PnG -dir C:\Temp\Ünï -fn "My Shot" -tf -activate)"), 0);
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(Options.CaptureRequested) << "-c was the value of -fn";
    EXPECT_EQ(Options.FileName, "My Shot");
    EXPECT_EQ(Options.FileFormat, "png");
    EXPECT_EQ(Options.Directory, "c:\\temp\\\xC3\x9Cn\xC3\xAF") << "only A to Z are lower-cased";
    EXPECT_TRUE(Options.ToFile);
    EXPECT_TRUE(Options.ActivateTarget);
}

// On a Japanese system (code page 932) "スクショ" is 83 58 83 4E 83 56 83 87:
// three of its second bytes are the letters X, N and V. Lower-casing them
// named another directory ("directory does not exist", the picture in the
// current directory, exit 0).
TEST_F(DriverTest, DirectoryKeepsTheSecondByteOfDoubleByteCharacters) {
    fake().LeadBytes = {0x81, 0x82, 0x83};
    // Byte 83 is a lead byte here, so the X, N and V after it stay, while the C and SUB that stand
    // alone become c and sub.
    EXPECT_EQ(Run("-dir C:\\\x83X\x83N\x83V\x83\x87\\SUB"), 0);
    EXPECT_EQ(Options.Directory, "c:\\\x83X\x83N\x83V\x83\x87\\sub");
    // A lead byte at the very end has no second byte to skip.
    EXPECT_EQ(Run("-dir AB\x83"), 0);
    EXPECT_EQ(Options.Directory, "ab\x83");
}

TEST_F(DriverTest, ValueOptionsAsLastArgumentGiveEmptyValues) {
    for (const char* arguments : {"-fn", "-ff", "-dir"}) {
        EXPECT_EQ(Run(std::string("-fn a -ff b -dir c ") + arguments), 0);
        // The sum counts the empty values. With -ff last it is 0 + 1 + 0 = 1: that option loses
        // its earlier value and the other two keep theirs.
        EXPECT_EQ(Options.FileName.empty() + Options.FileFormat.empty() + Options.Directory.empty(), 1) << arguments;
    }
}

TEST_F(DriverTest, OptionsWithoutCapturePrintAndTouchNothing) {
    fake().Calls.clear();
    EXPECT_EQ(Run("-tf -fn x"), 0);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(fake().StdErr, "");
    // Reading the command line and fetching the desktop window, the default target, are the two
    // calls allowed without -c.
    for (const std::string& call : fake().Calls) {
        EXPECT_TRUE(call == "GetCommandLineA()" || call == "GetDesktopWindow()") << call;
    }
}

TEST_F(DriverTest, RunStartsFromFreshOptions) {
    Add("A");
    EXPECT_EQ(Run("-w A -tf -silent"), 0);
    EXPECT_EQ(Run("-l"), 0);
    EXPECT_FALSE(Options.WindowFound);
    EXPECT_FALSE(Options.ToFile);
    EXPECT_FALSE(Options.Silent);
    EXPECT_EQ(Options.WindowName, "");
}

// Raise has to throw, and Report is the complete text then expected on standard error, line end
// included.
struct TErrorCase {
    const char* Name;
    std::function<void()> Raise;
    const char* Report;
};

TEST_F(DriverTest, EscapingErrorIsReportedOnStandardErrorWithExitCode1) {
    const TErrorCase cases[] = {
        {"platform error", [] { throw EFCreateError("Cannot create file \"x\". Access denied"); },
         "EFCreateError: Cannot create file \"x\". Access denied\r\n"},
        {"out of memory", [] { throw std::bad_alloc(); }, "EOutOfMemory: Out of memory\r\n"},
        {"other error", [] { throw std::runtime_error("boom"); }, "Exception: boom\r\n"},
    };
    for (const TErrorCase& c : cases) {
        fake().StdErr.clear();
        // The tokenizer steps through the line with CharNextA: let that fail.
        fake().CharNextRule = [&c](const char*) -> const char* {
            c.Raise();
            return nullptr;
        };
        EXPECT_EQ(Run("-l"), 1) << c.Name;
        EXPECT_EQ(fake().StdErr, c.Report) << c.Name;
    }
}

TEST_F(DriverTest, WindowClosedBetweenLookupAndCaptureEndsWithExitCode1) {
    const WindowHandle target = Add("A");
    // The window closes while the rest of the command line is read, after
    // the lookup has printed its handle.
    fake().CharNextRule = [this, target](const char* p) {
        // This relies on the program carrying out each option before it reads the next argument:
        // the handle is already printed while -c is being stepped through. The IsWindow check
        // makes the window close once.
        if (Out().find("Handle of this window") != std::string::npos && fake().IsWindow(target))
            fake().DestroyWindow(target);
        // Stays on the terminating zero so that stepping cannot run past the end of the line.
        return *p != '\0' ? p + 1 : p;
    };
    EXPECT_EQ(Run("-w A -c"), 1);
    EXPECT_EQ(fake().StdErr, "Window closed before the capture\r\n");
    EXPECT_EQ(Out().find("Seems everything ok"), std::string::npos);
}

// Standard output closed, or a pipe whose reader has gone (pixgrab ... | head -c 5).
TEST_F(DriverTest, FailedConsoleWriteStopsTheLinesButNotTheCapture) {
    Add("A");
    fake().FailStdOut = true;
    EXPECT_EQ(Run("-l -w A -c"), 0);
    EXPECT_EQ(fake().StdErr, "");
    EXPECT_EQ(fake().FailedStdOutWrites, 1) << "no line is tried after the first that failed";
    // Without -tf the picture goes to the clipboard, which shows that the capture ran after
    // printing had stopped.
    EXPECT_EQ(fake().ClipboardContents.count(CF_BITMAP), 1u) << "the capture still happened";

    // FailStdOut is still set, so a count that stays at 0 proves that no write was even tried.
    fake().FailedStdOutWrites = 0;
    EXPECT_EQ(Run("-silent -l"), 0) << "nothing is written when silent";
    EXPECT_EQ(fake().FailedStdOutWrites, 0);
}

}  // namespace
}  // namespace pg
