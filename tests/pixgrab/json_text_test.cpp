// The JSON lines ("-json", "-lj", "-lm") on a system whose ANSI code page is
// not UTF-8 (Windows before 10 1903, where the manifest's code page is not
// honoured; Wine honours it whatever the locale, so this runs on the fake
// desktop with code pages 1252 and 932): JSON is UTF-8 whatever the code page,
// the program's own text (a name from the command line, a file name) is
// converted from the code page it is in where it enters a JSON value, and a
// console shows the lines as the characters they are.
#include <gtest/gtest.h>

#include <string>

#include "ProgramTest.h"

namespace pg {
namespace {

struct TCodePageCase {
    const char* Name;
    uint32_t CodePage;
    std::string Ansi;  // the name in the code page, as the command line gives it
    std::string Utf8;  // the same name in UTF-8
};

void PrintTo(const TCodePageCase& c, std::ostream* os) { *os << c.Name; }

const TCodePageCase kCodePages[] = {
    {"Western", 1252, "Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e"},     // Größe
    {"Japanese", 932, "\x83\xB6mega\x89\xE6\x96\xCA", "\xCE\xA9mega\xE7\x94\xBB\xE9\x9D\xA2"},  // Ωmega画面
    {"Utf8", 65001, "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
};

class JsonTextTest : public ProgramTest, public ::testing::WithParamInterface<TCodePageCase> {
protected:
    JsonTextTest() : ProgramTest("pg_json_text") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake.UseCodePage(GetParam().CodePage);
    }
    // A window whose title is the case's name, read in the code page by the A
    // calls and whole by the wide ones.
    WindowHandle AddNamedWindow() {
        fake::TFakeWindow w;
        w.Title = GetParam().Ansi;
        w.TitleUtf8 = GetParam().Utf8;
        w.Rect = {10, 10, 60, 40};
        return fake.AddWindow(w);
    }
};

// Redirected: the bytes of standard output are UTF-8 JSON, the name that
// came in the code page included, not a replacement character.
TEST_P(JsonTextTest, ErrorObjectsCarryTheNameInUtf8) {
    const std::string& ansi = GetParam().Ansi;
    const std::string& utf8 = GetParam().Utf8;
    EXPECT_EQ(Run("-c -tf -json -w \"" + ansi + "\""), 1);
    EXPECT_EQ(fake.StdOut, "{\"error\":\"Sorry, window not found \\\"" + utf8 + "\\\" (check name spelling?)\"}\r\n");
    // The line on standard error stays in the code page, as every message line.
    EXPECT_EQ(Run("-c -tf -w \"" + ansi + "\" -fn -"), 1);
    EXPECT_EQ(fake.StdErr, "Window name to find is \"" + ansi + "\"\r\nSorry, window not found \"" + ansi +
                               "\" (check name spelling?)\r\n");

    // An error that escapes names the file as the program named it.
    fake.FailingFileStep = fake::TFakePlatform::TFileStep::Write;
    fake.FileFailure = "The device is not ready.";
    EXPECT_EQ(Run("-c -tf -json -fn \"" + ansi + "\""), 1);
    const nlohmann::json error = nlohmann::json::parse(fake.StdOut);
    EXPECT_NE(error.at("error").get<std::string>().find("\"" + utf8 + ".png\""), std::string::npos) << fake.StdOut;
}

// On a console every line shows as the characters it holds: the message
// lines are converted from the code page, the JSON lines are not converted
// twice ("GrÃ¶ÃŸe"), whether a list, a record or an error.
TEST_P(JsonTextTest, AConsoleShowsEveryLineAsItsCharacters) {
    fake.StdOutConsole = true;
    fake.StdErrConsole = true;
    const std::string& ansi = GetParam().Ansi;
    const std::string& utf8 = GetParam().Utf8;
    const WindowHandle window = AddNamedWindow();

    ASSERT_EQ(Run("-lj"), 0);
    EXPECT_EQ(nlohmann::json::parse(fake.StdOut).at("title"), utf8) << fake.StdOut;
    ASSERT_EQ(Run("-l"), 0);
    EXPECT_EQ(fake.StdOut, utf8 + "\r\n");

    ASSERT_EQ(Run("-c -tf -json -base64 -w \"" + ansi + "\""), 0) << fake.StdErr;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(record.at("window").at("handle"), window);
    EXPECT_EQ(record.at("window").at("title"), utf8);

    EXPECT_EQ(Run("-c -tf -json -w \"" + ansi + "x\""), 1);
    EXPECT_EQ(nlohmann::json::parse(fake.StdOut).at("error"),
              "Sorry, window not found \"" + utf8 + "x\" (check name spelling?)");

    // The lists go to standard error beside a picture on standard output.
    ASSERT_EQ(Run("-lj -lm -c -tf -base64 -w \"" + ansi + "\""), 0);
    const std::string firstLine = fake.StdErr.substr(0, fake.StdErr.find("\r\n"));
    EXPECT_EQ(nlohmann::json::parse(firstLine).at("title"), utf8) << fake.StdErr;
    EXPECT_NE(fake.StdErr.find("Found window with name \"" + utf8 + "\"\r\n"), std::string::npos) << fake.StdErr;
}

INSTANTIATE_TEST_SUITE_P(CodePages, JsonTextTest, ::testing::ValuesIn(kCodePages),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pg
