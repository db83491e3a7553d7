// End-to-end test harness: runs the Windows build of pixgrab and its Win32
// helper programs under Wine, on the X display given by DISPLAY.
//
// Typical use in a test:
//
//   class MyTest : public ::testing::Test {
//   protected:
//       void SetUp() override { PG_REQUIRE_WINE(); }
//   };
//
//   TEST_F(MyTest, FindsWindow) {
//       pg::e2e::TWinHost host({pg::e2e::TWindowRecipe::Titled("Some title")});
//       auto run = pg::e2e::RunPixgrab({"-w", "Some title"});
//       EXPECT_EQ(run.ExitCode, 0);
//       EXPECT_NE(run.StdOut.find(std::to_string(host.Handle(0))), std::string::npos);
//   }
//
// Paths handed to Windows programs are Windows paths: WinPath() maps a Unix
// path onto Wine's Z: drive. The environment: DISPLAY must be set (the tests
// fail with a clear message otherwise); WINEPREFIX defaults to
// <source>/build/wineprefix and WINEDEBUG to -all when unset. scripts/wine-env.sh
// sets all three and keeps one wineserver running, which makes each start fast.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pg::e2e {

// What one program run produced. StdOut and StdErr hold the raw bytes.
struct TRunResult {
    int ExitCode = -1;      // the process's exit code; -1 if it was killed or timed out
    bool TimedOut = false;
    bool Interrupted = false;  // SIGINT was sent (RunPixgrabInterrupted)
    std::string StdOut;
    std::string StdErr;

    // StdOut split into lines at CR LF (or LF); a final line without a break counts too.
    std::vector<std::string> Lines() const;
    // "exit=N timeout=B stdout=... stderr=..." for failure messages.
    std::string Describe() const;
};

// Empty when the environment can run the tests; otherwise a message saying what
// is missing (no DISPLAY, no wine, pixgrab.exe or a helper not built).
std::string CheckEnvironment();

// Fails the current test (gtest fatal assertion) when CheckEnvironment() is not empty.
#define PG_REQUIRE_WINE()                                                            \
    do {                                                                             \
        const std::string pgWineProblem = ::pg::e2e::CheckEnvironment();             \
        ASSERT_TRUE(pgWineProblem.empty()) << pgWineProblem;                         \
    } while (0)

// The Windows build directory (cache variable PIXGRAB_WINDOWS_BUILD_DIR).
std::string WindowsBuildDir();
// The source tree's top directory (where scripts/ lies; tests/e2e/mcp holds
// the MCP client script, build/mcp-client, which scripts/setup.sh fills, its SDK).
std::string SourceDir();
// Unix paths of pixgrab.exe and of a helper ("winhost", "launch", "clipread", ...).
std::string PixgrabExe();
std::string HelperExe(const std::string& name);
// A Unix path as Wine's Z: drive sees it: /tmp/a/b -> Z:\tmp\a\b.
std::string WinPath(const std::string& unixPath);
// A fresh empty directory for one test's files (under the build tree, removed
// by nothing: each call gives a new one).
std::string MakeTempDir(const std::string& tag);

// Runs `wine program args...` and waits for it (at most timeoutMs; then the
// process group is killed). `input` is written to its stdin, which is then
// closed. The arguments pass through Wine's own argument quoting, so keep them
// to printable ASCII; use RunPixgrabRaw for exact bytes.
TRunResult RunWine(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input = std::string(), int timeoutMs = 60000);

// Runs a Linux program (looked up on PATH) with the environment Wine gets,
// as RunWine runs wine: input on its stdin, then stdin closed.
TRunResult RunCommand(const std::vector<std::string>& argv, const std::string& input = std::string(),
                      int timeoutMs = 60000);

// Runs pixgrab.exe with the given arguments (ASCII, see RunWine). `workDir`, if
// not empty, is the Unix working directory of the run (generated files land there).
TRunResult RunPixgrab(const std::vector<std::string>& args, const std::string& workDir = std::string(),
                      int timeoutMs = 60000);

// Runs pixgrab.exe as RunPixgrab does and sends it SIGINT the first time
// interruptWhen (asked every 20 ms) returns true: Wine hands that to the
// program's console control handlers as Ctrl+C (CTRL_C_EVENT).
TRunResult RunPixgrabInterrupted(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::function<bool()>& interruptWhen, int timeoutMs = 60000);
// The same, with SIGINT sent once standard output (or standard error) holds
// marker: the program has printed it, so it is past its start and has its
// console control handler in place.
TRunResult RunPixgrabInterruptedAfter(const std::vector<std::string>& args, const std::string& workDir,
                                      const std::string& marker, int timeoutMs = 60000);

// Runs pixgrab.exe as RunPixgrab does and calls act once, the first time
// standard output (or standard error) holds marker: the test changes the
// desktop at a known point of the run (another window brought to the front
// during "-delay", a window repainted between two pictures of a series).
TRunResult RunPixgrabActingAfter(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::string& marker, const std::function<void()>& act, int timeoutMs = 60000);

// Runs pixgrab.exe through launch.exe with the exact raw command line
// "pixgrab " + rawArgs (any bytes but NUL): the tokenizer sees exactly these bytes.
TRunResult RunPixgrabRaw(const std::string& rawArgs, const std::string& workDir = std::string(),
                         int timeoutMs = 60000);
// The same with the whole raw command line, program-name token included.
TRunResult RunPixgrabRawLine(const std::string& fullLine, const std::string& workDir = std::string(),
                             int timeoutMs = 60000);

// One window for TWinHost. Colours are 0xRRGGBB.
struct TWindowRecipe {
    std::string Title;                  // any bytes but NUL
    std::string ClassName;              // empty: the host's default class "PgWinHost"
    int X = 100, Y = 100, Width = 200, Height = 150;  // outer rectangle (child: in parent's client area)
    uint32_t Color = 0x808080;          // client area fill
    std::optional<uint32_t> Corner;     // colour of a square in the client area's top-left corner
    int CornerSize = 16;
    bool Popup = false;                 // frameless top-level window: client area == window rectangle
    bool Hidden = false;
    int Parent = -1;                    // index of an earlier window: this one is its child (WS_CHILD)
    int Owner = -1;                     // index of an earlier window: this one is its owned pop-up
    bool Minimized = false;
    bool Maximized = false;
    bool OwnThread = false;             // created on a thread of its own
    int HangSeconds = 0;                // > 0: its thread stops answering for that long once shown (own thread)
    std::string WideTitle;              // UTF-8, set with SetWindowTextW on a Unicode window (Title unused)
    bool Pattern = false;               // colour bars and a checkerboard instead of Color
    bool Photo = false;                 // smooth shades with a fine grain instead of Color (photo-like)
    bool Flicker = false;               // a new solid colour about every millisecond (own thread)
    bool RightToLeft = false;           // a mirrored layout (WS_EX_LAYOUTRTL)
    int SlowPaintMs = 0;                // > 0: each paint fills white, waits this long in WM_PAINT, then paints
    int Overhang = 0;                   // > 0: maximized, it reaches this far past its monitor's work area

    static TWindowRecipe Titled(const std::string& title) {
        TWindowRecipe recipe;
        recipe.Title = title;
        return recipe;
    }
    // This window as one winhost argument (percent-encoded fields).
    std::string Encode() const;
};

// A running winhost.exe with the given windows. The constructor waits until
// every window is shown and painted (fails the test with a gtest fatal failure
// via Ok() == false if not); the destructor closes the host's stdin and reaps it.
class TWinHost {
public:
    // program: the Unix path of a copy of winhost.exe to run instead (a
    // program of another name); empty for winhost.exe itself.
    explicit TWinHost(const std::vector<TWindowRecipe>& windows, int timeoutMs = 60000,
                      const std::string& program = std::string());
    ~TWinHost();
    TWinHost(const TWinHost&) = delete;
    TWinHost& operator=(const TWinHost&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }  // why Ok() is false
    // The real handle of window i, as pixgrab prints handles (signed decimal).
    intptr_t Handle(size_t index) const { return handles_.at(index); }
    size_t Count() const { return handles_.size(); }

    // Sends one command line to the host and returns its one-line answer
    // (empty on failure). Commands: "state K", "foreground", "activate K",
    // "show K CMD", "enum", "holdclip MS", "pid", "client K", "work K", "cursor X Y",
    // "color K RRGGBB" (see winhost.cpp).
    std::string Command(const std::string& line, int timeoutMs = 20000);
    // Handles of all top-level windows in enumeration order (z-order, top first).
    std::vector<intptr_t> TopLevelOrder();

    // Closes stdin and waits for the host to end (killed after a few seconds).
    void Stop();

private:
    bool ReadLine(std::string& line, int timeoutMs);

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
    std::string stderrText_;
    std::vector<intptr_t> handles_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace pg::e2e
