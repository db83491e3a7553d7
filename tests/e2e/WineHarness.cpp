/*
 * Runs programs, mostly Windows ones through the wine command, as child processes and hands their
 * output to the tests. A one-shot run is a fork with three pipes followed by a single poll loop
 * that feeds stdin, gathers both output streams, watches the deadline and reaps the process, so
 * its caller gets a finished result and owns nothing. The window host instead stays alive between
 * calls: its constructor reads one handle per line up to "ready", later commands are answered line
 * by line over the same pipes, and stopping it closes stdin and reaps it. A descriptor or pid of
 * -1 means closed or absent throughout, which makes cleanup repeatable. The environment check
 * belongs before any run, since it also starts the shared wineserver.
 */
#include "WineHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#ifndef PIXGRAB_WINDOWS_BUILD_DIR
#error "PIXGRAB_WINDOWS_BUILD_DIR must name the Windows build directory"
#endif
#ifndef PIXGRAB_SOURCE_DIR
#error "PIXGRAB_SOURCE_DIR must name the source directory"
#endif

namespace pg::e2e {

namespace {

using Clock = std::chrono::steady_clock;

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Looks a program up on PATH.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The environment every Wine process of the tests gets on top of ours.
void PrepareChildEnvironment() {
    // Runs in the forked child, so the test program's own environment stays as it was. Values
    // already set win for the first three variables; LC_ALL is replaced regardless.
    if (!std::getenv("WINEDEBUG")) ::setenv("WINEDEBUG", "-all", 1);
    if (!std::getenv("WINEPREFIX")) ::setenv("WINEPREFIX", PIXGRAB_SOURCE_DIR "/build/wineprefix", 1);
    // No dialogs asking to install Mono or Gecko into a new prefix.
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 0);
    // The ANSI code page of a program without the UTF-8 manifest (winhost,
    // launch) follows the locale: C.UTF-8 gives 1252, where every byte
    // 0xA0-0xFF of a window title comes back unchanged. pixgrab itself runs in
    // UTF-8 whatever the locale.
    ::setenv("LC_ALL", "C.UTF-8", 1);
}

// Takes the descriptor by reference and resets it to -1, so a second call does nothing and cannot
// close an unrelated file that has since been given the same number.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Plain numbers without a destructor: whoever receives a started child must close the three
// descriptors and reap Pid. When Pid is -1 the descriptors are -1 too.
struct TChild {
    int Pid = -1;
    int In = -1;   // our end of its stdin
    int Out = -1;  // our end of its stdout
    int Err = -1;  // our end of its stderr
};

// Starts argv[0] (looked up on PATH) in a process group of its own with three
// pipes; `workDir` empty keeps ours. Returns Pid -1 on failure.
TChild Spawn(const std::vector<std::string>& argv, const std::string& workDir) {
    TChild child;
    int in[2], out[2], err[2];
    // With O_CLOEXEC no other child inherits these ends. Otherwise a program started later could
    // hold a copy of this child's stdin pipe, and closing ours would not give end of file. The
    // dup2 copies made below do not carry the flag, so 0, 1 and 2 survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0) return child;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return child;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return child;
    }
    std::vector<char*> args;
    // The pointers refer into argv's strings, which outlive the exec call; execvp needs the
    // closing null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // _exit leaves without flushing stdio buffers or running exit handlers copied from the
        // test program. The caller sees 126 as an ordinary exit code, not as Pid -1.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(126);
        PrepareChildEnvironment();
        ::execvp(args[0], args.data());
        // Reached only when execvp fails, for instance because the program is not on PATH; the run
        // then reports exit code 127.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed by now, as they must be in the parent: with out[1] or err[1]
    // still open here, reading would never reach end of file. That leaves three of our own to
    // close if fork failed.
    if (pid < 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return child;
    }
    ::setpgid(pid, pid);  // also from here, so the group exists before we may kill it
    child.Pid = pid;
    child.In = in[1];
    child.Out = out[0];
    child.Err = err[0];
    ::signal(SIGPIPE, SIG_IGN);
    return child;
}

// A negative pid addresses the whole process group, which exists because Spawn calls setpgid. The
// guard matters: kill with -1 would reach every process we may signal, and with 0 our own group.
void KillGroup(int pid) {
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

// Keeps one wineserver alive between the many short Wine runs of a test
// program (otherwise each run starts its own: about a second each).
void EnsureWineServer() {
    static std::once_flag once;
    // Returning normally counts as done, so a failed start is not tried again; later runs then
    // start their own server. The waitpid is short because wineserver puts itself in the
    // background and the process started here ends.
    std::call_once(once, [] {
        TChild server = Spawn({"wineserver", "-p30"}, std::string());
        if (server.Pid < 0) return;
        CloseFd(server.In);
        CloseFd(server.Out);
        CloseFd(server.Err);
        int status = 0;
        ::waitpid(server.Pid, &status, 0);
    });
}

// Feeds `input`, collects stdout and stderr until the process ends. When
// interruptWhen is given it is asked every 20 ms with what has come so far,
// and the first time it says so the process gets SIGINT.
TRunResult Collect(TChild child, const std::string& input, int timeoutMs,
                   const std::function<bool(const TRunResult&)>& interruptWhen = nullptr) {
    // Takes over the child: on return its descriptors are closed and it has been reaped. Input and
    // output share one loop because a child blocked on a full stdout pipe would stop reading its
    // stdin, and writing all the input first could then block both sides.
    TRunResult result;
    if (child.Pid < 0) {
        result.StdErr = "harness: cannot start the process";
        return result;
    }
    size_t written = 0;
    // Without input the child sees end of file at once. With input, non-blocking mode keeps a full
    // pipe from stalling the loop.
    if (input.empty()) CloseFd(child.In);
    else ::fcntl(child.In, F_SETFL, O_NONBLOCK);

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool exited = false;
    while (child.Out >= 0 || child.Err >= 0 || !exited) {
        // No waitpid after the process has been reaped, since its pid may by then belong to
        // another process.
        if (!exited) {
            pid_t done = ::waitpid(child.Pid, &status, WNOHANG);
            if (done == child.Pid) exited = true;
        }
        pollfd fds[3];
        int n = 0;
        if (child.Out >= 0) fds[n++] = {child.Out, POLLIN, 0};
        if (child.Err >= 0) fds[n++] = {child.Err, POLLIN, 0};
        if (child.In >= 0) fds[n++] = {child.In, POLLOUT, 0};
        // After the process has ended only what is already in the pipes is read:
        // a server it started may hold the write ends open for much longer.
        int ready = ::poll(fds, static_cast<nfds_t>(n), exited ? 0 : 20);
        // The callback sees what earlier passes have read, not the data poll has just announced.
        // SIGINT goes to the process alone, not its group, and once sent the callback is not asked
        // again.
        if (!exited && interruptWhen && !result.Interrupted && interruptWhen(result)) {
            ::kill(child.Pid, SIGINT);
            result.Interrupted = true;
        }
        if (ready == 0 && exited) break;
        // If poll fails, ready is -1 and revents holds nothing usable, so the pass reads nothing
        // and the loop tries again.
        for (int i = 0; i < n && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == child.In) {
                ssize_t w = ::write(child.In, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // An error such as EPIPE, when the child has closed its stdin, drops the rest of
                // the input: counting it as written makes the next line close the pipe. Spawn
                // ignores SIGPIPE so that this arrives as an error instead of ending the test
                // program.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) CloseFd(child.In);
                continue;
            }
            char buffer[65536];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (fds[i].fd == child.Out ? result.StdOut : result.StdErr).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[i].fd == child.Out) CloseFd(child.Out);
                else CloseFd(child.Err);
            }
        }
        // Killing the group also ends helpers the process started. Setting exited lets the loop go
        // on with zero-wait polls, so output already in the pipes still reaches the result.
        if (!exited && Clock::now() > deadline) {
            result.TimedOut = true;
            KillGroup(child.Pid);
            ::waitpid(child.Pid, &status, 0);
            exited = true;
            status = -1;
        }
    }
    CloseFd(child.In);
    CloseFd(child.Out);
    CloseFd(child.Err);
    // A process ended by a signal keeps the default of -1.
    if (!result.TimedOut && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    return result;
}

// Two digits per byte, so quotes, spaces and high bytes pass through argument quoting unchanged.
// The loop variable is unsigned because a negative char would index before the table.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Space, '=', ',' and '%' are all escaped, so a value cannot break the space-separated key=value
// text that Encode builds: "a b%" becomes "a%20b%25".
std::string PercentEncode(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// The mask limits the value to six digits, which fit the buffer with their terminator: 0xFF gives
// "0000FF".
std::string ColorText(uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(color & 0xFFFFFF));
    return text;
}

// The command line that runs the Windows program under Wine with the arguments.
std::vector<std::string> WineArgv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"wine", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
std::vector<std::string> PixgrabArgv(const std::vector<std::string>& args) { return WineArgv(PixgrabExe(), args); }

// The run has written the marker to standard output or standard error.
bool Wrote(const TRunResult& sofar, const std::string& marker) {
    // Searches all output so far each time, so a marker split across two reads is still found. An
    // empty marker matches at once.
    return sofar.StdOut.find(marker) != std::string::npos || sofar.StdErr.find(marker) != std::string::npos;
}

}  // namespace

// Only one CR before the LF is dropped, and empty lines are kept: "a\r\n\r\nb" gives "a", "" and
// "b". A final line break adds no extra line, and empty output gives an empty vector.
std::vector<std::string> TRunResult::Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < StdOut.size()) {
        size_t nl = StdOut.find('\n', start);
        size_t end = nl == std::string::npos ? StdOut.size() : nl;
        size_t stop = end;
        if (stop > start && StdOut[stop - 1] == '\r') --stop;
        lines.push_back(StdOut.substr(start, stop - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::string TRunResult::Describe() const {
    return "exit=" + std::to_string(ExitCode) + (TimedOut ? " (timed out)" : "") + "\n--- stdout ---\n" + StdOut +
           "\n--- stderr ---\n" + StdErr;
}

std::string WindowsBuildDir() { return PIXGRAB_WINDOWS_BUILD_DIR; }

std::string SourceDir() { return PIXGRAB_SOURCE_DIR; }

std::string PixgrabExe() { return WindowsBuildDir() + "/pixgrab.exe"; }

std::string HelperExe(const std::string& name) { return WindowsBuildDir() + "/tests/e2e/helpers/" + name + ".exe"; }

// Works on the text alone, so the path need not exist, but it must be absolute: "a/b" would become
// "Z:a\b", which Windows takes relative to the current directory of drive Z.
std::string WinPath(const std::string& unixPath) {
    std::string out = "Z:";
    for (char c : unixPath) out.push_back(c == '/' ? '\\' : c);
    return out;
}

std::string MakeTempDir(const std::string& tag) {
    // The mkdir result is ignored because the directory usually exists already. If it cannot be
    // made, mkdtemp fails below and the caller gets an empty string.
    std::string base = std::string(PIXGRAB_E2E_WORK_DIR);
    ::mkdir(base.c_str(), 0755);
    std::string pattern = base + "/" + tag + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::string();
    return buffer.data();
}

// Gathers all problems into one message instead of stopping at the first. The server is started
// only when nothing is missing, and calling this before each test is cheap because that start
// happens once per process.
std::string CheckEnvironment() {
    std::string problems;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        problems += "DISPLAY is not set: the end-to-end tests need an X display (run scripts/test.sh, or source "
                    "scripts/wine-env.sh first).\n";
    if (!OnPath("wine")) problems += "wine is not on PATH (scripts/setup.sh installs it).\n";
    if (!FileExists(PixgrabExe()))
        problems += "pixgrab.exe is missing: " + PixgrabExe() +
                    " (build the windows preset first, or set PIXGRAB_WINDOWS_BUILD_DIR).\n";
    for (const char* helper : {"winhost", "launch", "clipread"})
        if (!FileExists(HelperExe(helper))) problems += "helper missing: " + HelperExe(helper) + "\n";
    if (problems.empty()) EnsureWineServer();
    return problems;
}

TRunResult RunWine(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                   int timeoutMs) {
    return Collect(Spawn(WineArgv(program, args), std::string()), input, timeoutMs);
}

TRunResult RunCommand(const std::vector<std::string>& argv, const std::string& input, int timeoutMs) {
    return Collect(Spawn(argv, std::string()), input, timeoutMs);
}

TRunResult RunPixgrab(const std::vector<std::string>& args, const std::string& workDir, int timeoutMs) {
    return Collect(Spawn(PixgrabArgv(args), workDir), std::string(), timeoutMs);
}

TRunResult RunPixgrabInterrupted(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::function<bool()>& interruptWhen, int timeoutMs) {
    // Capturing by reference is sound because Collect calls the lambda only before it returns.
    return Collect(Spawn(PixgrabArgv(args), workDir), std::string(), timeoutMs,
                   [&interruptWhen](const TRunResult&) { return interruptWhen(); });
}

TRunResult RunPixgrabInterruptedAfter(const std::vector<std::string>& args, const std::string& workDir,
                                      const std::string& marker, int timeoutMs) {
    return Collect(Spawn(PixgrabArgv(args), workDir), std::string(), timeoutMs,
                   [&marker](const TRunResult& sofar) { return Wrote(sofar, marker); });
}

TRunResult RunPixgrabActingAfter(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::string& marker, const std::function<void()>& act, int timeoutMs) {
    // The callback keeps being asked after the marker appears, so this flag is what limits act to
    // one call. act runs inside Collect's loop: until it returns, no output is read and the
    // deadline is not checked.
    bool acted = false;
    return Collect(Spawn(PixgrabArgv(args), workDir), std::string(), timeoutMs, [&](const TRunResult& sofar) {
        if (!acted && Wrote(sofar, marker)) {
            acted = true;
            act();
        }
        return false;  // never interrupted
    });
}

TRunResult RunPixgrabRaw(const std::string& rawArgs, const std::string& workDir, int timeoutMs) {
    return RunPixgrabRawLine("pixgrab " + rawArgs, workDir, timeoutMs);
}

TRunResult RunPixgrabRawLine(const std::string& fullLine, const std::string& workDir, int timeoutMs) {
    // The line travels as hex in one argument: "pixgrab -c" is passed as 70697867726162202D63.
    std::vector<std::string> argv = {"wine", HelperExe("launch"), WinPath(PixgrabExe()), Hex(fullLine)};
    return Collect(Spawn(argv, workDir), std::string(), timeoutMs);
}

// Title, rectangle and colour are written every time, other fields only when they differ from "not
// used". Titled("a b") gives "title=a%20b rect=100,100,200,150 color=808080".
std::string TWindowRecipe::Encode() const {
    std::string recipe = "title=" + PercentEncode(Title);
    if (!ClassName.empty()) recipe += " class=" + PercentEncode(ClassName);
    recipe += " rect=" + std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(Width) + "," +
            std::to_string(Height);
    recipe += " color=" + ColorText(Color);
    if (Corner) recipe += " corner=" + ColorText(*Corner) + " cornersize=" + std::to_string(CornerSize);
    if (Popup) recipe += " popup";
    if (Hidden) recipe += " hidden";
    // Index 0 is a valid window, so -1 stands for none and the test is >= 0.
    if (Parent >= 0) recipe += " parent=" + std::to_string(Parent);
    if (Owner >= 0) recipe += " owner=" + std::to_string(Owner);
    if (Minimized) recipe += " min";
    if (Maximized) recipe += " max";
    if (OwnThread) recipe += " thread";
    if (HangSeconds > 0) recipe += " hang=" + std::to_string(HangSeconds);
    if (!WideTitle.empty()) recipe += " wtitle=" + PercentEncode(WideTitle);
    if (Pattern) recipe += " pattern";
    if (Photo) recipe += " photo";
    if (Flicker) recipe += " flicker";
    if (RightToLeft) recipe += " rtl";
    if (SlowPaintMs > 0) recipe += " slowpaint=" + std::to_string(SlowPaintMs);
    if (Overhang > 0) recipe += " overhang=" + std::to_string(Overhang);
    return recipe;
}

TWinHost::TWinHost(const std::vector<TWindowRecipe>& windows, int timeoutMs, const std::string& program) {
    std::vector<std::string> argv = {"wine", program.empty() ? HelperExe("winhost") : program};
    for (const auto& w : windows) argv.push_back(w.Encode());
    TChild child = Spawn(argv, std::string());
    if (child.Pid < 0) {
        error_ = "cannot start winhost";
        return;
    }
    pid_ = child.Pid;
    in_ = child.In;
    out_ = child.Out;
    err_ = child.Err;  // read only when something went wrong
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    std::string line;
    // The bound leaves room for one line beyond the handles. For two windows, "ready" is read when
    // two handles are stored; a third handle instead ends the loop and the count check below
    // reports it. timeoutMs applies to each line, not to the whole start.
    while (handles_.size() <= windows.size()) {
        if (!ReadLine(line, timeoutMs)) {
            error_ = "winhost did not report ready (" + std::to_string(handles_.size()) + " of " +
                     std::to_string(windows.size()) + " handles read)";
            // Stop must come before stderrText_ is used, because that is where the host's stderr
            // is read.
            Stop();
            error_ += "; its stderr: " + stderrText_;
            return;
        }
        if (line == "ready") break;
        handles_.push_back(static_cast<intptr_t>(std::strtoll(line.c_str(), nullptr, 10)));
    }
    if (handles_.size() != windows.size()) {
        error_ = "winhost reported " + std::to_string(handles_.size()) + " handles for " +
                 std::to_string(windows.size()) + " windows";
        Stop();
        return;
    }
    ok_ = true;
}

TWinHost::~TWinHost() { Stop(); }

// Bytes after the first line break stay in buffer_ for the next call, and a complete buffered line
// is returned even when the deadline has passed or the pipe has closed.
bool TWinHost::ReadLine(std::string& line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (out_ < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd = {out_, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left));
        // A timeout or an interrupted poll goes back to the top, where the remaining time decides.
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t got = ::read(out_, chunk, sizeof chunk);
        // Closing out_ here makes later calls fail at once instead of waiting out their timeout.
        if (got <= 0) {
            CloseFd(out_);
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

// Answers are matched to commands by order alone, so `line` must hold exactly one command, without
// a line break of its own.
std::string TWinHost::Command(const std::string& line, int timeoutMs) {
    if (in_ < 0) return std::string();
    std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::string();
    std::string answer;
    if (!ReadLine(answer, timeoutMs)) return std::string();
    return answer;
}

std::vector<intptr_t> TWinHost::TopLevelOrder() {
    std::vector<intptr_t> order;
    // A failed command gives empty text, so the first extraction fails and the result is empty.
    std::stringstream answer(Command("enum"));
    long long handle;
    while (answer >> handle) order.push_back(static_cast<intptr_t>(handle));
    return order;
}

// Can be called repeatedly, as the destructor does after an explicit call: each step is skipped
// once its field is -1.
void TWinHost::Stop() {
    CloseFd(in_);  // the host ends when its stdin closes
    if (pid_ > 0) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        // Zero means still running, checked every 10 ms for up to 10 seconds. An error from
        // waitpid also ends the loop.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                KillGroup(pid_);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(10000);
        }
        pid_ = -1;
    }
    CloseFd(out_);
    // Read after the host has ended, so its last messages are included. The constructor made err_
    // non-blocking, so the loop ends even if another process still holds the write end.
    if (err_ >= 0) {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(err_, chunk, sizeof chunk)) > 0) stderrText_.append(chunk, static_cast<size_t>(got));
        CloseFd(err_);
    }
}

}  // namespace pg::e2e
