// Whole runs of the program on the fake desktop, as a process of its own
// would make them, in a directory of the test's own (file captures land in
// the current one): the fixture the option, exit-code, record and request
// tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pixgrab/Driver.h"
#include "pixgrab/McpServer.h"
#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "support/TempDir.h"
#include "utils/WindowList.h"

namespace pg {

class ProgramTest : public ::testing::Test {
protected:
    explicit ProgramTest(const std::string& tag) : dir_(tag) {}

    void SetUp() override {
        ResetWindowList();
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
        fake.CurrentDirectory = dir_.Str() + "/";
        WatchInterrupts();  // as the program does at its start
        ForgetInterrupt();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        ResetWindowList();
        ForgetInterrupt();
    }
    // One run with the raw text after the program name: the window list
    // starts empty, the console and the call log too.
    int Run(const std::string& arguments) {
        ResetWindowList();
        fake.StdOut.clear();
        fake.StdErr.clear();
        fake.Calls.clear();
        fake.CommandLine = "pixgrab.exe " + arguments;
        const int exitCode = RunProgram();
        WaitForErrorLines();  // a server's standard error is written by a thread of its own
        return exitCode;
    }
    // The screen was copied.
    bool Copied() const {
        for (const std::string& call : fake.Calls)
            if (call.rfind("BitBlt(", 0) == 0) return true;
        return false;
    }
    // A window of one colour on the fake desktop.
    WindowHandle AddWindow(const std::string& title, const TRect& rect, TColor color) {
        fake::TFakeWindow w;
        w.Title = title;
        w.Rect = rect;
        w.Color = color;
        return fake.AddWindow(w);
    }
    // How many calls of that name the run made.
    size_t CallCount(const std::string& name) const { return support::CallsNamed(fake.Calls, {name}).size(); }
    // The colour at the top-left pixel of a BMP the run wrote.
    TColor FirstPixel(const std::string& name) const {
        TBitmap picture;
        picture.LoadFromFile(dir_.File(name));
        const uint8_t* p = picture.ScanLine(0);
        return RGB(p[2], p[1], p[0]);
    }
    // The names in the test's directory.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.insert(entry.path().filename());
        return names;
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
    support::TTempDir dir_;

private:
    std::filesystem::path saved_;
};

// One JSON object per line, each line ending with lineEnd (CR LF on the
// console); the last line must end too. An ordered TValue keeps the keys in
// the order the program wrote them.
template <typename TValue = nlohmann::json>
std::vector<TValue> JsonLines(const std::string& text, const std::string& lineEnd = "\r\n") {
    std::vector<TValue> objects;
    size_t start = 0;
    for (size_t at; (at = text.find(lineEnd, start)) != std::string::npos; start = at + lineEnd.size())
        objects.push_back(TValue::parse(text.substr(start, at - start)));
    EXPECT_EQ(start, text.size()) << "the last line ends with its line end too";
    return objects;
}

}  // namespace pg
