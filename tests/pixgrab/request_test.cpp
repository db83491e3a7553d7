// A capture asked for by a program (TRequest): the same options, target
// lookups and capture as the command line, from fresh options and a fresh
// window list each time, with the picture and its record handed back and
// nothing written to standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "pixgrab/Request.h"
#include "support/Base64Decode.h"

namespace pg {
namespace {

// Runs captures through TRequest on the fake desktop and checks the exit code, error text,
// picture, record and message lines that come back. SetUp places one window, and Take sends a list
// of options through Apply, then calls Capture. Tests of refused options or of a request without a
// sink build their own TRequest instead. A bad value is turned down by Apply, while a missing
// target or options that clash show up in the result of Capture. Standard output and error live in
// the shared fake, so a test that also uses the command line must empty them before checking that
// a request left them untouched.
class RequestTest : public ProgramTest {
protected:
    RequestTest() : ProgramTest("pg_request") {}
    void SetUp() override {
        ProgramTest::SetUp();
        // 200 x 100 pixels at (20, 30); the sizes and the "xywh" expected below follow from this
        // rectangle.
        target = AddWindow("Target", {20, 30, 220, 130}, RGB(10, 200, 30));
    }
    // A request with these options (name, value), its lines kept.
    TRequestResult Take(const std::vector<std::pair<std::string, std::string>>& options) {
        // Only the lines of the latest Take are kept, so a test can compare the whole vector.
        lines.clear();
        TRequest request([this](const std::string& line) { lines.push_back(line); });
        for (const auto& [name, value] : options) {
            std::string refusal;
            // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
            // returns a value. A refused option is reported as a failure and the capture still
            // runs.
            EXPECT_TRUE(request.Apply(name, value, refusal)) << name << ": " << refusal;
        }
        return request.Capture();
    }

    WindowHandle target = 0;
    std::vector<std::string> lines;
};

TEST_F(RequestTest, DeliversThePictureAndItsRecordAsTheCommandLineWould) {
    // With "-fn -" the picture's own bytes arrive on standard output, which gives the reference
    // for the decoded Base64 below.
    ASSERT_EQ(Run("-c -w Target -tf -fn - -maxsize 100"), 0);
    const std::string file = fake.StdOut;
    ASSERT_FALSE(file.empty());
    ResetWindowList();
    // Otherwise the reference picture would still be there and the check for an empty output would
    // fail.
    fake.StdOut.clear();
    fake.StdErr.clear();

    const TRequestResult result = Take({{"-w", "Target"}, {"-maxsize", "100"}});
    ASSERT_TRUE(result.Delivered()) << result.Error;
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Mime, "image/png");
    EXPECT_EQ(support::DecodeBase64(result.Base64), file) << "the same bytes as the command line's picture";
    EXPECT_EQ(result.Record["format"], "png");
    EXPECT_EQ(result.Record["width"], 100);
    // The longer side goes from 200 to 100, so the height is halved from 100 to 50, while "xywh"
    // stays in unscaled screen pixels.
    EXPECT_EQ(result.Record["height"], 50);
    EXPECT_EQ(result.Record["xywh"], nlohmann::json({20, 30, 200, 100}));
    EXPECT_EQ(result.Record["window"]["handle"], target);
    EXPECT_EQ(result.Record["bytes"], file.size());
    // The key must be present with a null value: reading a missing key of a const json object is
    // undefined, which is why "data" is tested with contains.
    EXPECT_TRUE(result.Record["file"].is_null());
    EXPECT_FALSE(result.Record.contains("data"));
    EXPECT_EQ(fake.StdOut, "") << "nothing of a request reaches standard output";
    EXPECT_EQ(fake.StdErr, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"Window name to find is \"Target\"", "Found window with name \"Target\"",
                                               "Handle of this window is \"" + std::to_string(target) + "\"",
                                               "Will capture window \"Target\"", "Will use png file type.",
                                               "Will write base64 to standard output."}));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "no file is written";
}

// The command line's window list only grows, and its lookups scan the
// earlier enumerations first; a request starts from a list of its own.
TEST_F(RequestTest, EachRequestStartsFromAFreshWindowList) {
    // Both twins share title and rectangle, so only the handle tells which one was taken. The
    // first is destroyed before the second appears, so a list kept from the first request would
    // lead to the dead handle.
    const WindowHandle first = AddWindow("Twin", {300, 300, 340, 340}, RGB(1, 1, 1));
    ASSERT_TRUE(Take({{"-w", "Twin"}}).Delivered());
    fake.DestroyWindow(first);
    const WindowHandle second = AddWindow("Twin", {300, 300, 340, 340}, RGB(2, 2, 2));
    const TRequestResult result = Take({{"-w", "Twin"}});
    ASSERT_TRUE(result.Delivered()) << result.Error;
    EXPECT_EQ(result.Record["window"]["handle"], second);
    EXPECT_EQ(WindowList.WindowCount, 0) << "the command line's list is left alone";
}

TEST_F(RequestTest, ATargetThatIsNotThereFailsAndNeverTakesTheScreen) {
    const struct {
        std::string Name, Value, Error;
    } cases[] = {
        {"-w", "No such", "Sorry, window not found \"No such\" (check name spelling?)"},
        {"-hwnd", "12345", "No window has handle 12345 (0x3039)"},
        {"-pid", "4242", "No window of process 4242 can be captured"},
        {"-rect", "2000,0,10,10", "Rectangle 2000,0,10,10 lies outside the screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log is emptied for each case, so calls made for an earlier target are not counted
        // against this one.
        fake.Calls.clear();
        const TRequestResult result = Take({{c.Name, c.Value}});
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Error, c.Error);
        EXPECT_TRUE(result.Base64.empty());
        EXPECT_TRUE(result.Record.is_null());
        EXPECT_FALSE(Copied());
    }
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "");
}

TEST_F(RequestTest, OptionsAreRefusedWithTheCommandLinesWords) {
    // The texts are compared in full, so rewording a message in the program fails here. The
    // numbers lie outside the limits: 8 is under 16, and 10001 is one past 10000.
    const struct {
        std::string Name, Value, Refusal;
    } cases[] = {
        {"-maxsize", "8", "Maxsize must be a whole number of pixels, 16 or more"},
        {"-rect", "1,2,3", "Invalid value for -rect"},
        {"-hwnd", "abc", "Invalid value for -hwnd"},
        {"-ff", "gif", "File format must be png, bmp, jpeg, jpg, webp or auto"},
        {"-w", "", "Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow"},
        {"-bogus", "", "Unknown argument -bogus"},
        {"-every", "100", "-every does not apply here: a request takes one picture and hands it back"},
        {"-changed", "", "-changed does not apply here: a request takes one picture and hands it back"},
        {"-settle", "10001", "Settle must be 0 to 10000 milliseconds"},
        {"-fn", "shot", "-fn does not apply here: a request takes one picture and hands it back"},
        {"-lj", "", "-lj does not apply here: a request takes one picture and hands it back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new request for each case, so nothing applied earlier can influence the refusal.
        TRequest request;
        std::string refusal;
        EXPECT_FALSE(request.Apply(c.Name, c.Value, refusal));
        EXPECT_EQ(refusal, c.Refusal);
    }
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "");
}

TEST_F(RequestTest, FormatAndLinesWithoutASinkAreDropped) {
    TRequest request;
    std::string refusal;
    // The format is accepted in capitals and reported in lower case.
    ASSERT_TRUE(request.Apply("-ff", "BMP", refusal)) << refusal;
    ASSERT_TRUE(request.Apply("-rect", "0,0,30,20", refusal)) << refusal;
    const TRequestResult result = request.Capture();
    ASSERT_TRUE(result.Delivered()) << result.Error;
    EXPECT_EQ(result.Mime, "image/bmp");
    EXPECT_EQ(result.Record["format"], "bmp");
    EXPECT_EQ(support::DecodeBase64(result.Base64).substr(0, 2), "BM");
    // A rectangle of the screen belongs to no window, so the record holds null here.
    EXPECT_EQ(result.Record["window"], nullptr);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "");
}

// A program asks for a format and a quality with the same names; a quality
// the format does not take is refused as the command line refuses it.
TEST_F(RequestTest, FormatAndQualityReachThePictureAndItsRecord) {
    const TRequestResult jpeg = Take({{"-w", "Target"}, {"-ff", "jpg"}, {"-quality", "60"}});
    ASSERT_TRUE(jpeg.Delivered()) << jpeg.Error;
    EXPECT_EQ(jpeg.Mime, "image/jpeg");
    EXPECT_EQ(jpeg.Record["format"], "jpeg");
    EXPECT_EQ(jpeg.Record["mime"], "image/jpeg");
    const std::string bytes = support::DecodeBase64(jpeg.Base64);
    // "bytes" counts the decoded picture, not the longer Base64 text.
    EXPECT_EQ(jpeg.Record["bytes"], bytes.size());
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF") << "a JPEG's start of image";

    // Without "-ff" the format is png. Take expects Apply to accept the quality, as 60 is a valid
    // value by itself; the clash with the format is found in Capture and gives exit code 2, where
    // a target not found gives 1.
    const TRequestResult png = Take({{"-w", "Target"}, {"-quality", "60"}});
    EXPECT_EQ(png.ExitCode, 2);
    EXPECT_EQ(png.Error, "-quality applies to -ff jpeg, jpg or webp only, not to png");
    EXPECT_TRUE(png.Base64.empty());
}

}  // namespace
}  // namespace pg
