// The options that hand the picture to scripts, on the fake desktop: the
// argument checks as one table, "-fn -" and "-base64" against the file of the
// same capture, the object of "-json", "-scale"/"-maxsize" sizes, and
// "-every" with "-count" (names, intervals, an interrupt between pictures).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "pixgrab/CaptureSequence.h"
#include "support/Base64Decode.h"

namespace pg {
namespace {

using fake::TFakeWindow;

std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
    const auto at = [&](size_t k) {
        return (uint32_t(uint8_t(png.at(k))) << 24) | (uint32_t(uint8_t(png.at(k + 1))) << 16) |
               (uint32_t(uint8_t(png.at(k + 2))) << 8) | uint32_t(uint8_t(png.at(k + 3)));
    };
    return {at(16), at(20)};
}

using support::DecodeBase64;

class OutputOptionsTest : public ProgramTest {
protected:
    OutputOptionsTest() : ProgramTest("pg_output") {}
    void SetUp() override {
        ProgramTest::SetUp();
        TFakeWindow w;
        w.Title = "Target";
        w.Rect = {20, 30, 220, 130};  // 200 x 100
        w.Color = RGB(10, 200, 30);
        window = fake.AddWindow(w);
    }

    WindowHandle window = 0;
};

// Every check of the new options' values and combinations: what the run
// prints, where, and its exit code; none of them captures anything.
TEST_F(OutputOptionsTest, ArgumentChecks) {
    struct Case {
        std::string Arguments;
        int ExitCode;
        std::string StdOut, StdErr;
    };
    const auto refused = [](const std::string& line) { return Crlf({line, "Terminating..."}); };
    const std::string scale = refused("Scale must be a decimal number above 0 and at most 1");
    const std::string maxsize = refused("Maxsize must be a whole number of pixels, 16 or more");
    const std::string every = refused("Every must be 10 to 86400000 milliseconds");
    const std::string count = refused("Count must be 1 to 100000");
    const std::string maxbytes = refused("Maxbytes must be a whole number of bytes from 1024 to 2147483647");
    const std::string needsTf = Crlf({"-every and -count need -tf: the clipboard holds one picture"});
    const Case cases[] = {
        // Combinations: one line, exit 2 (a refused line), before any capture.
        {"-c -tf -json -fn -", 2,
         "{\"error\":\"-json and -fn - would share standard output: use -base64 for the picture\"}\r\n", ""},
        {"-json -c -fn - -tf", 2,
         "{\"error\":\"-json and -fn - would share standard output: use -base64 for the picture\"}\r\n", ""},
        {"-c -tf -base64 -fn -", 2, "", Crlf({"-base64 and -fn - would both write the picture to standard output"})},
        {"-c -base64", 2, "", Crlf({"-base64 needs -tf: without it the picture goes to the clipboard"})},
        {"-c -tf -every 100", 2, Crlf({"-every needs -count"}), ""},
        {"-c -every 100 -count 2", 2, needsTf, ""},
        {"-c -count 2", 2, needsTf, ""},
        {"-c -json -every 100 -count 2", 2,
         "{\"error\":\"-every and -count need -tf: the clipboard holds one picture\"}\r\n", ""},
        {"-c -tf -changed", 2,
         Crlf({"-changed needs -every: it keeps the pictures of a series that differ from the last one kept"}), ""},
        {"-c -tf -changed -count 3", 2,
         Crlf({"-changed needs -every: it keeps the pictures of a series that differ from the last one kept"}), ""},
        // Values out of range or malformed: the run ends as for an unknown argument.
        {"-c -scale 0", 2, scale, ""},
        {"-c -scale 1.5", 2, scale, ""},
        {"-c -scale -0.5", 2, scale, ""},
        {"-c -scale +0.5", 2, scale, ""},
        {"-c -scale 0,5", 2, scale, ""},
        {"-c -scale 5e-1", 2, scale, ""},
        {"-c -scale nan", 2, scale, ""},
        {"-c -scale inf", 2, scale, ""},
        {"-c -scale", 2, scale, ""},
        {"-c -maxsize 15", 2, maxsize, ""},
        {"-c -maxsize 0", 2, maxsize, ""},
        {"-c -maxsize 100.5", 2, maxsize, ""},
        {"-c -maxsize 99999999999", 2, maxsize, ""},
        {"-c -tf -maxbytes 0", 2, maxbytes, ""},
        {"-c -tf -maxbytes 1023", 2, maxbytes, ""},
        {"-c -tf -maxbytes 2147483648", 2, maxbytes, ""},
        {"-c -tf -maxbytes 1e6", 2, maxbytes, ""},
        {"-c -tf -maxbytes", 2, maxbytes, ""},
        {"-c -maxbytes 5000", 2, Crlf({"-maxbytes needs -tf: the clipboard takes no encoded picture"}), ""},
        {"-c -every 9", 2, every, ""},
        {"-c -every 86400001", 2, every, ""},
        {"-c -count 0", 2, count, ""},
        {"-c -count 100001", 2, count, ""},
        {"-c -json -count x", 2, "{\"error\":\"Count must be 1 to 100000\"}\r\n", ""},
        {"-json -q", 2, "{\"error\":\"Unknown argument -q\"}\r\n", ""},
        // Without -c nothing is refused: nothing would be captured.
        {"-json -fn -", 0, "", ""},
        // With "-fn -" every line goes to standard error, also those of
        // arguments before it (a window that is not found would fail the
        // capture, which says so); a "-fn -" replaced by another name does not
        // count for the route, but the line still uses an added option.
        {"-w nosuch -fn - -q", 2, "",
         Crlf({"Window name to find is \"nosuch\"", "Unknown argument -q", "Terminating..."})},
        {"-fn - -fn x -q", 2, refused("Unknown argument -q"), ""},
        // A value is never taken for an option: this names the file "-json",
        // though "-json" is an added option's name all the same.
        {"-fn -json -q", 2, refused("Unknown argument -q"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Run(c.Arguments), c.ExitCode);
        EXPECT_EQ(fake.StdOut, c.StdOut);
        EXPECT_EQ(fake.StdErr, c.StdErr);
        EXPECT_FALSE(Copied());
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(OutputOptionsTest, AcceptedValues) {
    EXPECT_EQ(Run("-scale 0.5 -maxsize 16 -every 10 -count 100000"), 0);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_DOUBLE_EQ(Options.Scale, 0.5);
    EXPECT_EQ(Options.MaxSize, 16);
    EXPECT_EQ(Options.EveryMilliseconds, 10u);
    EXPECT_EQ(Options.Count, 100000u);
    for (const char* value : {".25", "1", "1.0", "0.0001"}) {
        EXPECT_EQ(Run(std::string("-scale ") + value), 0) << value;
        EXPECT_EQ(fake.StdOut, "") << value;
    }
    EXPECT_DOUBLE_EQ(Options.Scale, 0.0001);
    EXPECT_EQ(Run("-every 86400000 -count 1 -maxsize 2147483647 -maxbytes 1024"), 0);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(Options.MaxBytes, 1024);
    EXPECT_EQ(Run("-maxbytes 2147483647"), 0);
    EXPECT_EQ(Options.MaxBytes, 2147483647);
}

TEST_F(OutputOptionsTest, StandardOutputGetsTheBytesOfTheFileAndTheLinesGoToStandardError) {
    ASSERT_EQ(Run("-c -w Target -tf -fn shot"), 0);
    const std::string file = ReadFile("shot.png");
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Run("-c -w Target -tf -fn - -dir somewhere"), 0);
    EXPECT_EQ(fake.StdOut, file);
    EXPECT_EQ(fake.StdErr, Crlf({"Window name to find is \"Target\"", "Found window with name \"Target\"",
                                 "Handle of this window is \"" + std::to_string(window) + "\"",
                                 "Will capture window \"Target\"", "Will use png file type.",
                                 "Will write to standard output.",
                                 "Will not use directory somewhere: the picture goes to standard output.",
                                 std::string("Seems everything ok ? if not - contact ") + SupportContact}));
    EXPECT_EQ(Files(), (std::set<std::string>{"shot.png"}));

    ASSERT_EQ(Run("-c -w Target -tf -base64 -silent"), 0);
    ASSERT_GE(fake.StdOut.size(), 2u);
    EXPECT_EQ(fake.StdOut.substr(fake.StdOut.size() - 2), "\r\n");
    const std::string text = fake.StdOut.substr(0, fake.StdOut.size() - 2);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(DecodeBase64(text), file);
    EXPECT_EQ(Files(), (std::set<std::string>{"shot.png"}));

    // A standard output that takes nothing fails the run.
    fake.FailStdOut = true;
    EXPECT_EQ(Run("-c -w Target -tf -fn -"), 1);
    EXPECT_NE(fake.StdErr.find("Stream write error"), std::string::npos);
}

// A picture's bytes on a console help nobody (and a console may take some of
// them for control sequences): "-fn -" fails there before anything is
// copied, a series too; base64 is text and stays allowed.
TEST_F(OutputOptionsTest, PictureBytesAreNotWrittenToAConsole) {
    fake.StdOutConsole = true;
    const std::string refused =
        "Standard output is a console: -fn - writes the picture's bytes, so send them to a file or a program "
        "(-fn - > shot.png)\r\n";
    const struct {
        const char* Arguments;
        int ExitCode;
        bool Refused;
    } cases[] = {
        {"-c -w Target -tf -fn -", 1, true},
        {"-c -w Target -tf -fn - -silent", 1, true},
        {"-c -tf -fn - -every 100 -count 3", 1, true},
        {"-c -w Target -tf -base64", 0, false},
        {"-c -w Target -tf -fn shot", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Run(c.Arguments), c.ExitCode);
        EXPECT_EQ(Copied(), !c.Refused);
        if (!c.Refused) continue;
        EXPECT_EQ(fake.StdOut, "");
        EXPECT_EQ(fake.StdErr.substr(fake.StdErr.size() - refused.size()), refused) << fake.StdErr;
        EXPECT_EQ(fake.StdErr.find("Seems everything ok"), std::string::npos);
    }
    // Redirected, the same line delivers.
    fake.StdOutConsole = false;
    EXPECT_EQ(Run("-c -w Target -tf -fn -"), 0);
    EXPECT_TRUE(Copied());
}

TEST_F(OutputOptionsTest, JsonDescribesThePictureAndCarriesTheBase64Data) {
    fake.Windows.at(window).ProcessId = 4242;
    fake.ProcessImages[4242] = "C:\\Apps\\target.exe";
    ASSERT_EQ(Run("-c -w Target -tf -fn shot -json -maxsize 100"), 0);
    const nlohmann::json object = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(fake.StdOut.substr(fake.StdOut.size() - 2), "\r\n");
    EXPECT_EQ(object["file"], dir_.Str() + "/shot.png");
    EXPECT_EQ(object["format"], "png");
    EXPECT_EQ(object["width"], 100);
    EXPECT_EQ(object["height"], 50);
    EXPECT_EQ(object["rect"], nlohmann::json({20, 30, 220, 130}));
    EXPECT_DOUBLE_EQ(object["scale"].get<double>(), 0.5);
    EXPECT_EQ(object["monitor"], 1);
    EXPECT_EQ(object["window"]["handle"], window);
    EXPECT_EQ(object["window"]["pid"], 4242);
    EXPECT_EQ(object["window"]["process"], "target.exe");
    EXPECT_EQ(object["window"]["title"], "Target");
    EXPECT_TRUE(object["cursor"].is_null());
    const std::string file = ReadFile("shot.png");
    EXPECT_EQ(object["bytes"], file.size());
    EXPECT_EQ(PngSize(file), std::make_pair(100u, 50u));
    EXPECT_FALSE(object.contains("data"));
    EXPECT_EQ(fake.StdErr, "");

    ASSERT_EQ(Run("-c -tf -base64 -json -scale 0.5"), 0);
    const nlohmann::json screen = nlohmann::json::parse(fake.StdOut);
    EXPECT_TRUE(screen["file"].is_null());
    EXPECT_TRUE(screen["window"].is_null());
    EXPECT_EQ(screen["width"], 320);
    EXPECT_EQ(screen["height"], 240);
    EXPECT_EQ(screen["rect"], nlohmann::json({0, 0, 640, 480}));
    const std::string png = DecodeBase64(screen["data"].get<std::string>());
    EXPECT_EQ(screen["bytes"], png.size());
    EXPECT_EQ(PngSize(png), std::make_pair(320u, 240u));

    // The clipboard: no file, no format, no bytes; a list asked for stays.
    ASSERT_EQ(Run("-l -c -json"), 0);
    const size_t listEnd = fake.StdOut.find("\r\n");
    EXPECT_EQ(fake.StdOut.substr(0, listEnd), "Target");
    const nlohmann::json clip = nlohmann::json::parse(fake.StdOut.substr(listEnd + 2));
    EXPECT_TRUE(clip["file"].is_null());
    EXPECT_TRUE(clip["format"].is_null());
    EXPECT_EQ(clip["bytes"], 0);
    EXPECT_EQ(clip["width"], 640);
}

TEST_F(OutputOptionsTest, JsonOfARunThatFailsIsTheErrorWithTheExitCode) {
    fake.FailStdOut = false;
    ASSERT_EQ(Run("-c -tf -json -fn " + std::string(300, 'x')), 1);
    EXPECT_EQ(fake.StdOut, "{\"error\":\"File name \\\"" + std::string(300, 'x') +
                               ".png\\\" is too long: a part of it has 304 characters, the volume takes at most "
                               "255\"}\r\n");
}

TEST_F(OutputOptionsTest, EveryNamesEachPictureAndWaitsFromTheStartOfTheLast) {
    ASSERT_EQ(Run("-c -w Target -tf -every 200 -count 3 -fn shot -ff bmp"), 0);
    EXPECT_EQ(Files(), (std::set<std::string>{"shot_000001.bmp", "shot_000002.bmp", "shot_000003.bmp"}));
    std::vector<std::string> order;
    for (const std::string& call : fake.Calls)
        if (call.rfind("WaitUnless", 0) == 0 || call.rfind("BitBlt", 0) == 0)
            order.push_back(call.substr(0, call.find('(')) == "BitBlt" ? "BitBlt" : call);
    // Each copy follows the repaint's wait for a frame of the display (60 Hz
    // where the system gives none), within the interval.
    EXPECT_EQ(order, (std::vector<std::string>{"WaitUnlessInterrupted(17)", "BitBlt", "WaitUnlessInterrupted(183)",
                                               "WaitUnlessInterrupted(17)", "BitBlt", "WaitUnlessInterrupted(183)",
                                               "WaitUnlessInterrupted(17)", "BitBlt"}));
    const std::string out = fake.StdOut;
    EXPECT_NE(out.find(Crlf({"Will write to file shot_000003.bmp", "Took 3 pictures, skipped 0."})), std::string::npos);

    // Generated names, one per picture, from the clock of each.
    fake.ClockReadings = {TSystemTime{2024, 1, 31, 13, 45, 2, 123}, TSystemTime{2024, 1, 31, 13, 45, 2, 123},
                          TSystemTime{2024, 1, 31, 13, 45, 2, 323}, TSystemTime{2024, 1, 31, 13, 45, 2, 323}};
    ASSERT_EQ(Run("-c -tf -every 200 -count 2 -silent"), 0);
    EXPECT_TRUE(Files().count("20240131_134502123.png"));
    EXPECT_TRUE(Files().count("20240131_134502323.png"));
}

// Ctrl+C while the run waits for the next picture: the pictures taken are
// whole, no further one is begun, and the run ends well with the count.
// (On Windows the console control handler raises the flag and the wait ends.)
TEST_F(OutputOptionsTest, InterruptEndsTheRunBetweenPictures) {
    fake.InterruptAt = fake.Clock + 300;  // during the wait before the third picture
    ASSERT_EQ(Run("-c -w Target -tf -every 200 -count 5 -fn shot"), 0);
    EXPECT_EQ(Files(), (std::set<std::string>{"shot_000001.png", "shot_000002.png"}));
    EXPECT_NE(fake.StdOut.find(Crlf({"Took 2 pictures, skipped 0.",
                                     std::string("Seems everything ok ? if not - contact ") + SupportContact})),
              std::string::npos);

    // With -json one record per picture taken, then the series' own record.
    fake.InterruptAt = fake.Clock + 5;
    ASSERT_EQ(Run("-c -w Target -tf -every 10 -count 5 -fn other -json"), 0);
    EXPECT_TRUE(Files().count("other_000001.png"));
    EXPECT_FALSE(Files().count("other_000002.png"));
    const std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 2u) << fake.StdOut;
    EXPECT_EQ(records[0]["file"], dir_.Str() + "/other_000001.png");
    EXPECT_EQ(records[0]["index"], 1);
    EXPECT_EQ(records[1], nlohmann::json({{"taken", 1}, {"skipped", 0}, {"interrupted", true}}));
}

}  // namespace
}  // namespace pg
