// The capture sequence on the fake desktop: its lines, the file name it
// completes, the length limit, activation around the capture and what an
// error that escapes leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <unistd.h>

#include "pixgrab/CaptureSequence.h"
#include "pixgrab/Driver.h"
#include "platform/Exception.h"
#include "platform/PathLimits.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "support/Print.h"
#include "support/TempDir.h"

namespace pg {
namespace {

using fake::TFakeDesktopScope;
using fake::TFakePlatform;
using fake::TFakeWindow;

const std::string kClosing = std::string("Seems everything ok ? if not - contact ") + SupportContact;

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = out.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(out.substr(start, at - start));
    EXPECT_EQ(start, out.size()) << "output does not end with CR LF";
    return lines;
}

// Whole recorded calls, arguments included, of the named functions.
std::vector<std::string> CallsNamed(const std::vector<std::string>& calls, const std::set<std::string>& names) {
    return support::CallsNamed(calls, names, support::TCallForm::WholeCall);
}

// Runs in a directory of its own, since file captures land in the current one.
class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
        Options = TOptions{};
        Options.TargetWindow = fake.GetDesktopWindow();
        Options.CaptureRequested = true;
        fake.Calls.clear();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
    }
    WindowHandle AddWindow(const std::string& title, uint32_t thread, TColor color, TRect rect = {20, 30, 220, 180}) {
        TFakeWindow w;
        w.Title = title;
        w.ThreadId = thread;
        w.Color = color;
        w.Rect = rect;
        return fake.AddWindow(w);
    }
    // Files written into the test's directory.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.insert(entry.path().filename());
        return names;
    }

    TFakeDesktopScope desktop;
    TFakePlatform& fake = desktop.platform;

private:
    std::filesystem::path saved_;
    support::TTempDir dir_{"pg_sequence"};
};

// --- the generated name -------------------------------------------------------------

TEST(GeneratedFileName, DateFromTheFirstReadingTimeFromTheSecond) {
    struct Case {
        TSystemTime date, time;
        const char* name;
    };
    const Case cases[] = {
        {{2024, 1, 31, 13, 45, 2, 123}, {2024, 1, 31, 13, 45, 2, 123}, "20240131_134502123"},
        {{2024, 2, 9, 0, 0, 0, 0}, {2024, 2, 9, 0, 0, 0, 7}, "20240209_000000007"},
        {{5, 3, 4, 0, 0, 0, 0}, {5, 3, 4, 9, 8, 7, 60}, "00050304_090807060"},
        // Midnight between the two readings: the name carries the old day's
        // date and the new day's time, nearly a day before either reading.
        {{2023, 12, 31, 23, 59, 59, 999}, {2024, 1, 1, 0, 0, 0, 0}, "20231231_000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(GeneratedFileName(c.date, c.time), c.name);
}

TEST_F(SequenceTest, ClockIsReadTwiceAndOnlyForAGeneratedName) {
    fake.ClockReadings = {TSystemTime{2023, 12, 31, 23, 59, 59, 999}, TSystemTime{2024, 1, 1, 0, 0, 0, 0}};
    Options.ToFile = true;
    CaptureSequence(Options);
    EXPECT_EQ(CallsNamed(fake.Calls, {"GetLocalTime"}).size(), 2u);
    EXPECT_EQ(Options.FileName, "20231231_000000000.png");
    EXPECT_EQ(Files(), std::set<std::string>{"20231231_000000000.png"});

    fake.Calls.clear();
    Options.FileName = "given";
    CaptureSequence(Options);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"GetLocalTime"}).empty());
}

// --- lines and names ----------------------------------------------------------------

struct LinesCase {
    const char* what;
    bool toFile;
    const char* fileName;
    const char* fileFormat;
    const char* directory;
    std::vector<std::string> lines;  // before the closing line
    const char* finalName;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.what << ": " << (c.toFile ? "-tf" : "clipboard") << " -fn " << support::Quoted(c.fileName) << " -ff "
        << support::Quoted(c.fileFormat) << " -dir " << support::Quoted(c.directory) << " -> "
        << support::Quoted(c.finalName);
}

class SequenceLinesTest : public SequenceTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(SequenceLinesTest, PrintsItsLinesAndCompletesTheName) {
    const LinesCase& c = GetParam();
    fake.Directories = {"c:\\temp", "c:\\temp\\"};
    Options.ToFile = c.toFile;
    Options.FileName = c.fileName;
    Options.FileFormat = c.fileFormat;
    Options.Directory = c.directory;
    CaptureSequence(Options);
    std::vector<std::string> want = c.lines;
    want.push_back(kClosing);
    EXPECT_EQ(Lines(fake.StdOut), want);
    EXPECT_EQ(Options.FileName, c.finalName);
    if (c.toFile) {
        EXPECT_EQ(Files(), std::set<std::string>{c.finalName});
    } else {
        EXPECT_TRUE(Files().empty());
    }
}

const std::string kGenerated = "20240131_134502123";

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceLinesTest,
    ::testing::Values(
        LinesCase{"clipboard", false, "", "", "",
                  {"Will capture all screen.", "Will use png file type."}, "20240131_134502123.png"},
        LinesCase{"bmp", true, "", "bmp", "",
                  {"Will capture all screen.", "Will write to file 20240131_134502123.bmp"},
                  "20240131_134502123.bmp"},
        LinesCase{"unknown format", true, "", "gif", "",
                  {"Will capture all screen.", "Will use png file type.", "Will write to file 20240131_134502123.png"},
                  "20240131_134502123.png"},
        LinesCase{"given extension is kept", true, "shot.png", "png", "",
                  {"Will capture all screen.", "Will write to file shot.png.png"}, "shot.png.png"},
        LinesCase{"existing directory", true, "x", "png", "c:\\temp",
                  {"Will capture all screen.", "Will write to file x.png", "Will use directory c:\\temp"},
                  "c:\\temp\\x.png"},
        LinesCase{"trailing backslash doubles", true, "x", "png", "c:\\temp\\",
                  {"Will capture all screen.", "Will write to file x.png", "Will use directory c:\\temp\\"},
                  "c:\\temp\\\\x.png"},
        LinesCase{"missing directory", true, "x", "bmp", "c:\\nope",
                  {"Will capture all screen.", "Will write to file x.bmp", "Whoho, directory does not exist c:\\nope",
                   "Will use current directory."},
                  "x.bmp"},
        LinesCase{"missing directory, clipboard", false, "", "", "c:\\nope",
                  {"Will capture all screen.", "Will use png file type.", "Whoho, directory does not exist c:\\nope",
                   "Will use current directory."},
                  "20240131_134502123.png"}),
    [](const ::testing::TestParamInfo<LinesCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(SequenceTest, MissingDirectoryIsForgotten) {
    Options.Directory = "c:\\nope";
    CaptureSequence(Options);
    EXPECT_TRUE(Options.Directory.empty());
}

TEST_F(SequenceTest, FoundWindowIsAnnouncedByName) {
    Options.WindowFound = true;
    Options.WindowName = "Target \"quoted\"";
    Options.TargetWindow = AddWindow("Target \"quoted\"", 1, RGB(1, 2, 3));
    CaptureSequence(Options);
    ASSERT_FALSE(Lines(fake.StdOut).empty());
    EXPECT_EQ(Lines(fake.StdOut)[0], "Will capture window \"Target \"quoted\"\"");
}

TEST_F(SequenceTest, SilentPrintsNothing) {
    Options.Silent = true;
    Options.ToFile = true;
    CaptureSequence(Options);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(Files().size(), 1u);
}

// --- the length limit -----------------------------------------------------------------

// A name is counted as Windows counts it: each part of the full path in
// UTF-16 units against its volume's limit (GetVolumeInformationW's maximum
// component length, commonly 255), not the bytes of the whole name. A line
// of the first nine options alone ends as it always did, after a line that
// says which limit the name is over.
TEST_F(SequenceTest, EachPartOfTheNameIsCountedAgainstItsVolumesLimit) {
    struct Case {
        const char* what;
        bool toFile;
        std::string directory, fileName;  // ".png" is added
        uint32_t volumeLimit;
        bool accepted;
    };
    fake.Directories = {"d"};
    const std::string cjk = "\xE6\x97\xA5";  // 日: three bytes, one unit
    std::string cjk86;
    for (int k = 0; k < 86; ++k) cjk86 += cjk;
    const Case cases[] = {
        {"a part of 255", true, "", std::string(251, 'a'), 255, true},
        {"a part of 256", true, "", std::string(252, 'a'), 255, false},
        {"the clipboard too", false, "", std::string(252, 'a'), 255, false},
        // 256 bytes in all, but no part over 255: taken.
        {"a directory before it", false, "d", std::string(250, 'b'), 255, true},
        {"a missing directory is dropped first", true, "nope", std::string(252, 'c'), 255, false},
        // 258 bytes of UTF-8, 90 units with ".png".
        {"86 CJK characters", false, "", cjk86, 255, true},
        {"the volume's own limit", false, "", std::string(97, 'e'), 100, false},
        {"within the volume's limit", false, "", std::string(96, 'e'), 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options = TOptions{};
        Options.TargetWindow = fake.GetDesktopWindow();
        Options.ToFile = c.toFile;
        Options.FileName = c.fileName;
        Options.FileFormat = "png";
        Options.Directory = c.directory;
        fake.ComponentLimit = c.volumeLimit;
        fake.StdOut.clear();
        fake.Calls.clear();
        const TCaptureOutcome outcome = CaptureSequence(Options);
        const std::vector<std::string> lines = Lines(fake.StdOut);
        ASSERT_GE(lines.size(), 2u);
        if (c.accepted) {
            EXPECT_EQ(lines.back(), kClosing);
            EXPECT_FALSE(CallsNamed(fake.Calls, {"BitBlt"}).empty());  // the screen was copied
        } else {
            EXPECT_EQ(outcome.Result, TOutcome::TooLong);
            EXPECT_EQ(lines.back(), "Whoho, filename is too long, terminating.");
            const std::string& why = lines[lines.size() - 2];
            EXPECT_EQ(why.rfind("File name \"", 0), 0u) << why;
            EXPECT_NE(why.find("a part of it has " + std::to_string(Utf16Length(c.fileName) + 4) +
                               " characters, the volume takes at most " + std::to_string(c.volumeLimit)),
                      std::string::npos)
                << why;
            EXPECT_TRUE(CallsNamed(fake.Calls, {"IsWindow", "BitBlt"}).empty());
        }
    }
}

// A directory longer than MAX_PATH that exists is used; one that no volume
// can hold is refused as too long, never taken for a missing one whose
// picture would land in the current directory.
TEST_F(SequenceTest, LongDirectoryIsUsedOrRefusedNeverReplacedByTheCurrentOne) {
    const std::string existing = "c:\\" + std::string(120, 'l') + "\\" + std::string(120, 'm') + "\\" +
                                 std::string(64, 'n');  // 309 characters
    ASSERT_EQ(existing.size(), 309u);
    fake.Directories = {existing};
    Options.Directory = existing;
    Options.FileName = "x";
    EXPECT_TRUE(CaptureSequence(Options).Delivered());
    EXPECT_EQ(Options.FileName, existing + "\\x.png");
    EXPECT_EQ(fake.StdOut.find("does not exist"), std::string::npos) << fake.StdOut;

    const std::string tooLong = "c:\\" + std::string(256, 'p');
    fake.Directories = {tooLong};  // whatever the system would say of it
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "clipboard");
        Options = TOptions{};
        Options.TargetWindow = fake.GetDesktopWindow();
        Options.ToFile = toFile;
        Options.Directory = tooLong;
        Options.FileName = "x";
        fake.StdOut.clear();
        fake.Calls.clear();
        EXPECT_EQ(CaptureSequence(Options).Result, TOutcome::TooLong);
        const std::vector<std::string> lines = Lines(fake.StdOut);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Directory \"" + tooLong +
                                               "\" is too long: a part of it has 256 characters, the volume takes at "
                                               "most 255");
        EXPECT_EQ(lines.back(), "Whoho, filename is too long, terminating.");
        EXPECT_EQ(fake.StdOut.find("does not exist"), std::string::npos) << fake.StdOut;
        EXPECT_TRUE(CallsNamed(fake.Calls, {"DirectoryExists", "BitBlt"}).empty());
        EXPECT_TRUE(Files().empty());
    }
}

// --- activation around the capture ------------------------------------------------------

TEST_F(SequenceTest, ActivatesTheTargetCapturesAndGivesTheForegroundBack) {
    const WindowHandle front = AddWindow("Front", 5, RGB(200, 0, 0), {0, 0, 640, 480});
    TFakeWindow t;
    t.Title = "Target";
    t.ThreadId = 6;
    t.Color = RGB(0, 200, 0);
    t.Rect = {20, 30, 220, 180};
    t.Minimized = true;
    const WindowHandle target = fake.AddWindow(t);
    fake.BringWindowToTop(front);
    fake.Foreground = front;
    fake.Calls.clear();

    Options.WindowFound = true;
    Options.WindowName = "Target";
    Options.TargetWindow = target;
    Options.ActivateTarget = true;
    CaptureSequence(Options);

    const std::string f = std::to_string(front), tt = std::to_string(target);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SetForegroundWindow", "ShowWindow", "IsWindow", "BitBlt"}),
              (std::vector<std::string>{"SetForegroundWindow(" + tt + ")", "ShowWindow(" + tt + ",9)",
                                        "IsWindow(" + tt + ")", CallsNamed(fake.Calls, {"BitBlt"}).at(0),
                                        "SetForegroundWindow(" + f + ")", "ShowWindow(" + f + ",5)"}));
    EXPECT_EQ(Options.PreviousForeground, front);
    EXPECT_EQ(fake.Foreground, front);
    EXPECT_FALSE(fake.Window(target).Minimized);
    // The clipboard holds the restored target's pixels, not the front window's.
    ASSERT_EQ(fake.ClipboardContents.count(CF_BITMAP), 1u);
    const fake::TFakeDeviceBitmap& shot = fake.DeviceBitmaps.at(fake.ClipboardContents[CF_BITMAP]);
    ASSERT_EQ(shot.Width, 200);
    ASSERT_EQ(shot.Height, 150);
    const uint8_t* middle = &shot.Bits[75 * static_cast<size_t>(shot.Stride) + 100 * (shot.BitsPerPixel / 8)];
    EXPECT_EQ(RGB(middle[2], middle[1], middle[0]), RGB(0, 200, 0));
}

// A program that hangs for ten seconds holds none of the steps: the target
// gets only posted commands, is copied as the screen shows it, and the run
// is over within a second on the fake clock (the probes cost 250 ms each).
TEST_F(SequenceTest, HungTargetIsActivatedAndCapturedWithoutWaitingForIt) {
    const WindowHandle target = AddWindow("Hung", 6, RGB(0, 200, 0));
    const WindowHandle front = AddWindow("Front", 5, RGB(200, 0, 0), {0, 0, 640, 480});
    fake.Window(target).HungFor = 10000;
    fake.Foreground = front;
    fake.Calls.clear();

    Options.WindowFound = Options.ActivateTarget = Options.ToFile = true;
    Options.WindowName = "Hung";
    Options.TargetWindow = target;
    Options.FileName = "hung";
    CaptureSequence(Options);

    EXPECT_LT(fake.Clock, 1000u);
    const std::string tt = std::to_string(target);
    for (const std::string& call : CallsNamed(fake.Calls, {"InvalidateRect", "UpdateWindow", "RedrawWindow",
                                                            "BringWindowToTop", "ShowWindow", "AttachThreadInput"}))
        EXPECT_EQ(call.find("(" + tt), std::string::npos) << call;
    EXPECT_EQ(CallsNamed(fake.Calls, {"ShowWindowAsync"}), (std::vector<std::string>{"ShowWindowAsync(" + tt + ",5)"}));
    EXPECT_EQ(Files(), (std::set<std::string>{"hung.png"}));
    EXPECT_EQ(fake.Foreground, front);
    EXPECT_EQ(Lines(fake.StdOut).back(), kClosing);
}

TEST_F(SequenceTest, ActivateWithoutAFoundWindowActivatesNothing) {
    AddWindow("Other", 5, RGB(9, 9, 9));
    Options.ActivateTarget = true;
    CaptureSequence(Options);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"GetForegroundWindow", "SetForegroundWindow", "ShowWindow"}).empty());
    EXPECT_EQ(Options.PreviousForeground, 0);
    EXPECT_EQ(Lines(fake.StdOut).back(), kClosing);
}

TEST_F(SequenceTest, TargetClosedBeforeTheCaptureFailsWithoutTheClosingLine) {
    const WindowHandle front = AddWindow("Front", 5, RGB(200, 0, 0));
    const WindowHandle gone = AddWindow("Gone", 1, RGB(1, 1, 1));
    fake.DestroyWindow(gone);
    fake.Foreground = front;
    Options.WindowFound = true;
    Options.WindowName = "Gone";
    Options.TargetWindow = gone;
    Options.ToFile = true;
    Options.ActivateTarget = true;
    EXPECT_EQ(CaptureSequence(Options).Result, TOutcome::Failed);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"BitBlt"}).empty());
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(fake.StdErr, "Window closed before the capture\r\n");
    EXPECT_EQ(Lines(fake.StdOut).back(), "Will write to file 20240131_134502123.png");
    EXPECT_EQ(fake.Foreground, front) << "the foreground is given back all the same";
}

TEST_F(SequenceTest, TargetClosedBeforeTheCaptureIsReportedWhenSilent) {
    const WindowHandle gone = AddWindow("Gone", 1, RGB(1, 1, 1));
    fake.DestroyWindow(gone);
    Options.WindowFound = true;
    Options.TargetWindow = gone;
    Options.Silent = true;
    EXPECT_EQ(CaptureSequence(Options).Result, TOutcome::Failed);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "Window closed before the capture\r\n");
}

// Without "-activate" nothing of a minimized window is on the screen: Windows
// parks it at (-32000,-32000), and a copy of that would be a black picture of
// an icon's size. The run says so on standard error and writes nothing, as
// for a window that closed, also with "-printwindow" and when silent.
TEST_F(SequenceTest, MinimizedTargetWithoutActivateFailsAndWritesNothing) {
    TFakeWindow t;
    t.Title = "Minimized";
    t.Rect = {20, 30, 220, 180};
    t.Minimized = true;
    const WindowHandle target = fake.AddWindow(t);
    for (const bool drawItself : {false, true}) {
        SCOPED_TRACE(drawItself ? "-printwindow" : "screen copy");
        fake.Calls.clear();
        fake.StdErr.clear();
        Options = TOptions{};
        Options.WindowFound = Options.ToFile = Options.Silent = true;
        Options.WindowName = "Minimized";
        Options.TargetWindow = target;
        Options.DrawItself = drawItself;
        EXPECT_EQ(CaptureSequence(Options).Result, TOutcome::Failed);
        EXPECT_EQ(fake.StdErr, "Window is minimized, nothing of it is on the screen\r\n");
        EXPECT_EQ(fake.StdOut, "");
        EXPECT_TRUE(CallsNamed(fake.Calls, {"BitBlt", "PrintWindow", "CreatePixelStore"}).empty());
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(fake.Window(target).Minimized);
    }
}

// A window that keeps itself out of screen copies (a display affinity other
// than WDA_NONE) would come out black: the run says so on standard error (and
// in the record of "-json") and writes nothing, with exit code 1.
TEST_F(SequenceTest, ProtectedTargetFailsAndWritesNothing) {
    const WindowHandle target = AddWindow("Bank", 5, RGB(0, 200, 0));
    fake.Window(target).DisplayAffinity = 0x11;  // WDA_EXCLUDEFROMCAPTURE
    fake.CommandLine = "pixgrab.exe -c -tf -w Bank -silent";
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(fake.StdErr, "Window is protected from screen capture, nothing of it was captured\r\n");
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(CallsNamed(fake.Calls, {"BitBlt", "PrintWindow"}).empty());

    fake.CommandLine = "pixgrab.exe -c -tf -w Bank -json";
    fake.StdOut.clear();
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(fake.StdOut, "{\"error\":\"Window is protected from screen capture, nothing of it was captured\"}\r\n");
    EXPECT_TRUE(Files().empty());
}

// --- errors that escape ------------------------------------------------------------------

TEST_F(SequenceTest, EscapingErrorSkipsTheClosingLineAndTheReturnOfTheForeground) {
    const WindowHandle front = AddWindow("Front", 5, RGB(200, 0, 0));
    const WindowHandle target = AddWindow("Target", 6, RGB(0, 200, 0));
    fake.Foreground = front;
    fake.ClipboardLocked = true;
    Options.WindowFound = true;
    Options.TargetWindow = target;
    Options.ActivateTarget = true;
    EXPECT_THROW(CaptureSequence(Options), EClipboardException);
    EXPECT_EQ(fake.StdOut.find("Seems everything ok"), std::string::npos);
    EXPECT_EQ(fake.Foreground, target);
}

// Whole runs from the command line: the error's kind and message go to
// standard error and the exit code is 1.
TEST_F(SequenceTest, WholeRunsEndWithExitCodeOneOnAnEscapingError) {
    struct Case {
        const char* arguments;
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"-c", "EClipboardException", "Cannot open clipboard"},
        {"-c -tf -fn no/such/dir/x", "EFCreateError", "Cannot create file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fake.ClipboardLocked = true;
        fake.CommandLine = std::string("pixgrab.exe ") + c.arguments;
        fake.StdOut.clear();
        fake.StdErr.clear();
        EXPECT_EQ(RunProgram(), 1);
        EXPECT_NE(fake.StdErr.find(c.kind), std::string::npos) << fake.StdErr;
        EXPECT_NE(fake.StdErr.find(c.message), std::string::npos) << fake.StdErr;
        EXPECT_EQ(fake.StdOut.find("Seems everything ok"), std::string::npos);
    }
}

TEST_F(SequenceTest, WholeRunToFileEndsWithExitCodeZero) {
    fake.CommandLine = "pixgrab.exe -c -tf -ff BMP";
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Lines(fake.StdOut),
              (std::vector<std::string>{"Will capture all screen.", "Will write to file 20240131_134502123.bmp", kClosing}));
    EXPECT_EQ(Files(), std::set<std::string>{"20240131_134502123.bmp"});
    EXPECT_EQ(fake.StdErr, "");
    EXPECT_STRNE(SupportContact, "");  // the build always sets a contact
}

// Runs within one tick of the clock make the same name (about 15.6 ms on
// Windows; the fake's clock stands still): each takes the next free number,
// announces it and leaves the earlier pictures as they were.
TEST_F(SequenceTest, MadeUpNameNeverReplacesAFile) {
    fake.CommandLine = "pixgrab.exe -c -tf -ff bmp";
    std::vector<std::string> announced;
    for (int run = 0; run < 4; ++run) {
        fake.StdOut.clear();
        EXPECT_EQ(RunProgram(), 0);
        announced.push_back(Lines(fake.StdOut).at(1));
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"Will write to file 20240131_134502123.bmp",
                                                   "Will write to file 20240131_134502123_2.bmp",
                                                   "Will write to file 20240131_134502123_3.bmp",
                                                   "Will write to file 20240131_134502123_4.bmp"}));
    EXPECT_EQ(Files(), (std::set<std::string>{"20240131_134502123.bmp", "20240131_134502123_2.bmp",
                                              "20240131_134502123_3.bmp", "20240131_134502123_4.bmp"}));
}

TEST_F(SequenceTest, MadeUpNameLooksForAFreeNumberInTheTargetDirectory) {
    // The fake knows the directory "shots"; on this system "shots\\name" is
    // one file name in the current directory, which serves as well.
    std::ofstream("shots\\20240131_134502123.png") << "earlier";
    fake.Directories.insert("shots");
    fake.CommandLine = "pixgrab.exe -c -tf -dir shots";
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Lines(fake.StdOut), (std::vector<std::string>{"Will capture all screen.", "Will use png file type.",
                                                            "Will write to file 20240131_134502123_2.png",
                                                            "Will use directory shots", kClosing}));
    EXPECT_EQ(Files(), (std::set<std::string>{"shots\\20240131_134502123.png", "shots\\20240131_134502123_2.png"}));
    std::ifstream earlier("shots\\20240131_134502123.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
}

TEST_F(SequenceTest, MadeUpNameTakenMeanwhileIsAnnouncedAgainAsWritten) {
    // Another run took the announced name between the announcement and the move.
    fake.MoveResults["20240131_134502123.bmp"] = {{TFileResult::TKind::Exists, "The file exists."}};
    fake.CommandLine = "pixgrab.exe -c -tf -ff bmp";
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Lines(fake.StdOut),
              (std::vector<std::string>{"Will capture all screen.", "Will write to file 20240131_134502123.bmp",
                                        "Will write to file 20240131_134502123_2.bmp", kClosing}));
    EXPECT_EQ(Files(), std::set<std::string>{"20240131_134502123_2.bmp"});
}

TEST_F(SequenceTest, GivenNameStillReplacesTheEarlierFile) {
    std::ofstream("shot.bmp") << "earlier";
    fake.CommandLine = "pixgrab.exe -c -tf -ff bmp -fn shot";
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Files(), std::set<std::string>{"shot.bmp"});
    EXPECT_GT(std::filesystem::file_size("shot.bmp"), 1000u);
}

// The earlier file waits under a backup name until the new one has taken its
// name; when it cannot be removed then (another program opened it), the run
// still succeeds and says where the earlier file is.
TEST_F(SequenceTest, EarlierFileThatCannotBeRemovedIsNamed) {
    std::ofstream("shot.bmp") << "earlier";
    fake.FailRemovals = true;
    fake.CommandLine = "pixgrab.exe -c -tf -ff bmp -fn shot";
    EXPECT_EQ(RunProgram(), 0);
    const std::vector<std::string> lines = Lines(fake.StdOut);
    ASSERT_EQ(lines.size(), 4u) << fake.StdOut;
    EXPECT_EQ(lines[2].rfind("The earlier file is kept as ~pg", 0), 0u) << lines[2];
    const std::string backup = lines[2].substr(lines[2].rfind(' ') + 1);
    EXPECT_EQ(Files(), (std::set<std::string>{"shot.bmp", backup}));
    std::ifstream kept(backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
    EXPECT_EQ(lines[3], kClosing);
}

// A character of the command line outside the ANSI code page comes as '?'
// (the Windows backend reads the line without look-alikes), and no directory
// can have it in its name: writing into the current directory instead would
// put the picture where it was not asked to go.
TEST_F(SequenceTest, DirectoryNameNoDirectoryCanHaveIsRefused) {
    for (const char* directory : {"c:\\?shots", "c:\\a*"}) {
        SCOPED_TRACE(directory);
        fake.CommandLine = std::string("pixgrab.exe -c -tf -fn x -dir ") + directory;
        fake.StdOut.clear();
        fake.StdErr.clear();
        EXPECT_EQ(RunProgram(), 1);
        EXPECT_EQ(fake.StdErr.rfind("EFCreateError: Cannot create file \"" + std::string(directory) + "\\x.png\". ", 0), 0u)
            << fake.StdErr;
        EXPECT_EQ(fake.StdOut.find("Will use current directory."), std::string::npos) << fake.StdOut;
    }
    EXPECT_TRUE(Files().empty());
    // To the clipboard the directory is not used: the run goes on as before.
    fake.CommandLine = "pixgrab.exe -c -dir c:\\?shots";
    fake.StdOut.clear();
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_NE(fake.StdOut.find("Whoho, directory does not exist c:\\?shots"), std::string::npos) << fake.StdOut;
}

}  // namespace
}  // namespace pg
