// What a command line ends with, on the fake desktop, as one table: a line of
// the first nine options alone keeps the exit codes they always had (0 but for the
// failures it always had); a line that uses an added option anywhere
// ends with 2 when it is refused, 1 when the run fails and 0 when the picture
// was delivered. Beside the code: whether "-json"'s error object stands on
// standard output instead of the lines, whether "Terminating..." was printed,
// and whether anything was captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "UsageText.h"

namespace pg {
namespace {

struct TExitCase {
    std::string Arguments;
    int ExitCode;
    // The whole of standard output when it is one error object; empty: none.
    std::string ErrorObject;
    bool Terminating;  // "Terminating..." is on standard output
    bool Captured;     // the screen was copied
};

std::string Error(const std::string& text) { return "{\"error\":\"" + text + "\"}\r\n"; }

class ExitCodesTest : public ProgramTest {
protected:
    ExitCodesTest() : ProgramTest("pg_exit") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake.Directories = {"c:\\shots"};
        fake::TFakeWindow w;
        w.Title = "Target";
        w.Rect = {20, 30, 220, 130};
        fake.AddWindow(w);
    }
};

TEST_F(ExitCodesTest, EachLineEndsWithTheCodeItsOptionsCallFor) {
    const std::string longName(300, 'x');
    const std::string notFound = "Sorry, window not found \\\"nosuch\\\" (check name spelling?)";
    const TExitCase cases[] = {
        // The first nine options alone: every end they have is 0.
        {"-c -q", 0, "", true, false},
        {"-q -c", 0, "", true, false},
        {"-c -tf -fn " + longName, 0, "", false, false},
        {"-c -w nosuch", 0, "", false, true},
        {"-c -w", 0, "", false, true},
        {"-c -tf -ff gif", 0, "", false, true},
        {"-c -tf -dir c:\\nodir", 0, "", false, true},
        {"-silent -c -q", 0, "", false, false},
        {"-c -h", 0, "", true, false},
        // An added option anywhere: before or after the unknown argument, or
        // as another option's value.
        {"-c -q -delay 5", 2, "", true, false},
        {"-delay 5 -c -q", 2, "", true, false},
        {"-c -fn -lj -q", 2, "", true, false},
        {"-c -w -maxsize -q", 2, "", true, false},
        {"-c -fn - -q", 2, "", false, false},  // the lines go to standard error
        // Missing and malformed values.
        {"-c -delay", 2, "", true, false},
        {"-c -delay x", 2, "", true, false},
        {"-c -rect 1,2,3", 2, "", true, false},
        {"-c -hwnd abc", 2, "", true, false},
        {"-c -maxsize 100 -w", 2, "", true, false},
        {"-c -maxsize 100 -w \"\"", 2, "", true, false},
        {"-c -maxsize 100 -tf -fn", 2, "", true, false},
        {"-c -maxsize 100 -tf -dir", 2, "", true, false},
        {"-c -maxsize 100 -tf -ff gif", 2, "", true, false},
        {"-maxsize 100 -ff", 2, "", true, false},
        // Refused combinations.
        {"-c -base64", 2, "", false, false},
        {"-c -tf -every 100", 2, "", false, false},
        // With -json the object replaces every line, wherever -json stands.
        {"-c -tf -scale 2 -json -base64", 2, Error("Scale must be a decimal number above 0 and at most 1"), false,
         false},
        {"-q -json", 2, Error("Unknown argument -q"), false, false},
        {"-json -c -tf -ff gif", 2, Error("File format must be png, bmp, jpeg, jpg, webp or auto"), false, false},
        {"-json -c -base64", 2, Error("-base64 needs -tf: without it the picture goes to the clipboard"), false,
         false},
        // Failures: a target that is not there, a name too long.
        {"-c -pid 4242", 1, "", false, false},
        {"-c -rect 2000,0,10,10", 1, "", false, false},
        {"-json -c -pid 4242", 1, Error("No window of process 4242 can be captured"), false, false},
        {"-c -tf -maxsize 100 -fn " + longName, 1, "", false, false},
        {"-json -c -tf -fn " + longName, 1,
         Error("File name \\\"" + longName +
               ".png\\\" is too long: a part of it has 304 characters, the volume takes at most 255"),
         false, false},
        // No silent substitute: with -json, -base64 or "-fn -", a window that
        // is not found fails; without them the whole screen is captured.
        {"-c -maxsize 100 -w nosuch", 0, "", false, true},
        {"-c -hwnd 12345", 0, "", false, true},
        {"-c -tf -json -w nosuch", 1, Error(notFound), false, false},
        {"-c -tf -json -hwnd 12345",
         1, Error("No window has handle 12345 (0x3039)"), false, false},
        {"-c -tf -base64 -w nosuch", 1, "", false, false},
        {"-c -tf -fn - -w nosuch", 1, "", false, false},
        {"-w nosuch -c -tf -json -w Target", 0, "", false, true},
        // With -json a directory that does not exist fails; without it the
        // current directory is used, as it always was.
        {"-c -tf -json -dir c:\\nodir", 1, Error("Whoho, directory does not exist c:\\\\nodir"), false, false},
        {"-c -tf -maxsize 100 -dir c:\\nodir", 0, "", false, true},
        // -silent silences the lines, not the exit code nor -json's object.
        {"-silent -c -pid 4242", 1, "", false, false},
        {"-silent -c -delay x", 2, "", false, false},
        {"-silent -json -c -delay x", 2, Error("Delay must be 0 to 600000 milliseconds"), false, false},
        // Delivered.
        {"-c -tf -maxsize 100", 0, "", false, true},
        {"-c -tf -fn shot -json -w Target", 0, "", false, true},
    };
    for (const TExitCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Run(c.Arguments), c.ExitCode) << fake.StdOut << fake.StdErr;
        if (!c.ErrorObject.empty()) {
            EXPECT_EQ(fake.StdOut, c.ErrorObject);
        }
        EXPECT_EQ(fake.StdOut.find("Terminating...") != std::string::npos, c.Terminating) << fake.StdOut;
        EXPECT_EQ(Copied(), c.Captured);
        // A failure is said somewhere.
        if (c.ExitCode == 1) {
            EXPECT_NE(fake.StdOut + fake.StdErr, "");
        }
        if (c.Arguments.rfind("-silent", 0) == 0 && c.ErrorObject.empty()) {
            EXPECT_EQ(fake.StdOut, "");
        }
    }
}

TEST_F(ExitCodesTest, HelpAsTheOnlyArgumentPrintsTheUsage) {
    for (const char* help : {"-h", "-?", "/?", "--help"}) {
        SCOPED_TRACE(help);
        EXPECT_EQ(Run(help), 0);
        std::string expected;
        for (const std::string& line : kUsageAfterLine2) expected += line + "\r\n";
        for (const std::string& line : kUsageMoreOptions) expected += line + "\r\n";
        ASSERT_GE(fake.StdOut.size(), expected.size());
        EXPECT_EQ(fake.StdOut.substr(fake.StdOut.size() - expected.size()), expected);
        EXPECT_EQ(fake.StdOut.rfind("pixgrab - PixelGrabber command line V2\r\n", 0), 0u);
    }
    // Beside another argument a help form is an unknown argument.
    EXPECT_EQ(Run("--help -json"), 2);
    EXPECT_EQ(fake.StdOut, Error("Unknown argument --help"));
}

// Standard output closed (a pipe whose reader has gone): the error still
// reaches the script, on standard error, and the exit code says it.
TEST_F(ExitCodesTest, JsonErrorGoesToStandardErrorWhenStandardOutputIsClosed) {
    fake.FailStdOut = true;
    EXPECT_EQ(Run("-json -c -delay x"), 2);
    EXPECT_EQ(fake.StdErr, "Delay must be 0 to 600000 milliseconds\r\n");
    EXPECT_EQ(Run("-json -c -tf -fn " + std::string(300, 'x')), 1);
    EXPECT_EQ(fake.StdErr, "File name \"" + std::string(300, 'x') +
                               ".png\" is too long: a part of it has 304 characters, the volume takes at most 255\r\n");
    EXPECT_EQ(Run("-json -c -pid 4242"), 1);
    EXPECT_EQ(fake.StdErr, "No window of process 4242 can be captured\r\n");
    // An error that escapes: its report is on standard error whatever
    // became of the object.
    EXPECT_EQ(Run("-json -c -tf -fn " + dir_.Str() + "/nodir/shot"), 1);
    EXPECT_NE(fake.StdErr.find("EFCreateError: Cannot create file"), std::string::npos) << fake.StdErr;
}

// A series ends with 0 when it ran to its end or was interrupted after a
// picture, and with 1 when it took none: here Ctrl+C comes during "-delay",
// before the first picture, and the series still says what it took.
TEST_F(ExitCodesTest, SeriesThatTookNoPictureFails) {
    EXPECT_EQ(Run("-c -tf -every 10 -count 2 -fn shot"), 0);
    EXPECT_NE(fake.StdOut.find("Took 2 pictures, skipped 0.\r\n"), std::string::npos) << fake.StdOut;

    fake.InterruptAt = fake.Clock + 100;
    EXPECT_EQ(Run("-c -tf -every 10 -count 2 -fn none -delay 500 -json"), 1);
    EXPECT_EQ(fake.StdOut, "{\"taken\":0,\"skipped\":0,\"interrupted\":true}\r\n");
    EXPECT_FALSE(Copied());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("none_000001.png")));

    fake.InterruptAt = fake.Clock + 100;
    EXPECT_EQ(Run("-c -tf -every 10 -count 2 -fn none -delay 500"), 1);
    EXPECT_NE(fake.StdOut.find("Took 0 pictures, skipped 0.\r\n"), std::string::npos) << fake.StdOut;
    EXPECT_EQ(fake.StdOut.find("Seems everything ok"), std::string::npos) << fake.StdOut;
}

}  // namespace
}  // namespace pg
