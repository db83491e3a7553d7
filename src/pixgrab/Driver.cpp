#include "pixgrab/Driver.h"

#include <new>
#include <string_view>
#include <vector>

#include "CmdLineHelper/CmdLineHelper.h"
#include "pixgrab/CaptureSequence.h"
#include "pixgrab/Echo.h"
#include "pixgrab/JsonReport.h"
#include "pixgrab/McpServer.h"
#include "pixgrab/OptionTable.h"
#include "platform/Exception.h"
#include "platform/PhaseTiming.h"
#include "utils/WindowList.h"

#ifndef PIXGRAB_MAKER_WEB_ADDRESS
#define PIXGRAB_MAKER_WEB_ADDRESS ""
#endif
// The major number of project() in the top-level CMakeLists.txt.
#ifndef PIXGRAB_VERSION_MAJOR
#error "PIXGRAB_VERSION_MAJOR comes from the build"
#endif

namespace pg {

TOptions Options;

namespace {

constexpr std::string_view kUsageBody[] = {
    "Captures desktop or specified window to clipboard or file.",
    "Usage:",
    "-c                 Perform desktop or window capture.",
    "-w [name]          Specify Name of window to capture,",
    "                    if not specified - captures all desktop.",
    "-l                 List available windows.",
    "-tf                Capture to file,",
    "                    if not specified captures to clipboard.",
    "-fn [filename]     Specify filename to capture to, ",
    "                    if not specified then filename is generated",
    "                    automatically using this format",
    "                    YYYY_MM_DD_H24_MI_SEC.PNG,",
    "                    (current year,month,day,hour,minute,second).",
    "-dir [directory]   Specify directory name where to put image,",
    "                    if not specified current directory is used.",
    "-ff [bmp,png]      Specifies file format (bmp or png), ",
    "                    if not specified - png is used.",
    "-activate          Brings specified window to front. If it ",
    "                    was minimized - restores window.",
    "-silent            No command line output.",
    "Example:",
    "to list windows that can be captured",
    "pixgrab -l",
    "to capture image of calculator window (activate it if it is minimized) use",
    "pixgrab -c -w \"Calculator\" -tf -activate",
};

void PrintUsage(const TOptions& options) {
    PrintLine(options, "pixgrab - PixelGrabber command line V" + std::to_string(PIXGRAB_VERSION_MAJOR));
    PrintLine(options, PIXGRAB_MAKER_WEB_ADDRESS);
    for (std::string_view line : kUsageBody) PrintLine(options, std::string(line));
    PrintLine(options, "");
    PrintLine(options, "More options:");
    for (const TOptionRow& option : MoreOptions()) PrintLine(options, UsageLine(option));
}

// What the whole line says about the run, read before the first argument
// takes effect: "-json" and a picture on standard output change where the
// lines of the arguments before them go, and an added option anywhere makes
// the exit code tell. Where "-json", "-base64" and "-fn -" count, the line is
// walked as the loop will take it (a value is never read as an option), on
// past an unknown argument, which takes no value; for added options any
// argument counts, value or not, so that a line's exit codes never hang on
// how its arguments pair up.
void ScanLine(TOptions& options, int32_t count) {
    std::string fileName;
    bool json = false, base64 = false;
    for (int32_t i = 1; i <= count;) {
        const std::string argument = ParamStrEx(i);
        if (argument == "-fn") fileName = ParamStrEx(i + 1);
        json = json || argument == "-json";
        base64 = base64 || argument == "-base64";
        const TOptionRow* option = FindOption(argument);
        i += option != nullptr && !option->Value.empty() ? 2 : 1;
    }
    for (int32_t i = 1; i <= count && !options.ExitCodesTell; ++i)
        options.ExitCodesTell = IsAddedOption(ParamStrEx(i));
    const bool toStdOut = fileName == StdOutFileName;
    options.NoSubstitute = json || base64 || toStdOut;
    // Set now, not when the loop reaches it: a refusal before it is told as
    // its error object too.
    options.Json = json;
    if (json)
        options.Messages = TMessageRoute::None;
    else if (base64 || toStdOut)
        options.Messages = TMessageRoute::StdErr;
}

// The arguments that ask for the usage text when they stand alone.
bool AsksForHelp(const std::string& argument) {
    return argument == "-h" || argument == "-?" || argument == "/?" || argument == "--help";
}

// The exit code of a run the capture sequence ended.
int ExitCodeOf(const TOptions& options, const TCaptureOutcome& outcome) {
    switch (outcome.Result) {
        case TOutcome::Delivered: return ExitDelivered;
        // The first nine options alone end a run whose name is too long as
        // they end every other.
        case TOutcome::TooLong: return options.ExitCodesTell ? ExitFailed : ExitDelivered;
        case TOutcome::Failed: break;
    }
    return ExitFailed;
}

// The line was refused: nothing is captured.
int Refused(const TOptions& options) { return options.ExitCodesTell ? ExitRefused : ExitDelivered; }

// On standard error, and with "-json" also as the run's result. Each is
// tried on its own: a closed standard output must not swallow the report.
void ReportError(std::string_view kind, std::string_view message) noexcept {
    std::string report;
    try {
        report.reserve(kind.size() + message.size() + 2);
        report.append(kind).append(": ").append(message);
    } catch (...) {
        return;  // not even the text could be made
    }
    WriteErrorLine(report);
    if (!Options.Json) return;
    try {
        const std::string json = ErrorJson(report) + "\r\n";
        Platform().WriteStdOutUtf8(json.data(), json.size());
    } catch (...) {
        // Standard error has it already.
    }
}

}  // namespace

int MainRoutine() {
    Options.Silent = false;
    // The command line does not change while the program runs: count once.
    const int32_t count = ParamCountEx();
    if (count == 0 || (count == 1 && AsksForHelp(ParamStrEx(1)))) {
        PrintUsage(Options);
        return 0;
    }

    // The server takes the whole line: what follows "-mcp" are its defaults.
    if (ParamStrEx(1) == "-mcp") {
        std::vector<std::string> serverOptions;
        for (int32_t i = 2; i <= count; ++i) serverOptions.push_back(ParamStrEx(i));
        return ServeMcp(serverOptions);
    }

    // A line that asks for the server anywhere else is refused on standard
    // error alone: whoever started it reads standard output as the protocol.
    for (int32_t i = 1; i <= count;) {
        const std::string argument = ParamStrEx(i);
        if (argument == "-mcp") {
            WriteErrorLine("-mcp must be the first argument; only -maxsize, -maxbytes and -ff may follow it");
            return ExitRefused;
        }
        const TOptionRow* option = FindOption(argument);
        i += option != nullptr && !option->Value.empty() ? 2 : 1;
    }

    PG_PHASE("command line counted");
    ScanLine(Options, count);
    Options.TargetWindow = Platform().GetDesktopWindow();
    PG_PHASE("desktop window");
    TRun run{Options, WindowList};
    const auto terminate = [](const std::string& refusal) {
        PrintFailure(Options, refusal);
        PrintLine(Options, "Terminating...");
        return Refused(Options);
    };
    for (int32_t i = 1; i <= count;) {
        const std::string argument = ParamStrEx(i);
        const TOptionRow* option = FindOption(argument);
        if (option == nullptr) return terminate("Unknown argument " + Echoed(argument));
        const bool takesValue = !option->Value.empty();
        std::string refusal;
        if (!ApplyOption(run, *option, takesValue ? ParamStrEx(i + 1) : std::string(), refusal))
            return terminate(refusal);
        i += takesValue ? 2 : 1;
    }

    PG_PHASE("arguments read");
    if (!Options.CaptureRequested) return 0;
    if (const std::string refusal = RefusedCombination(Options); !refusal.empty()) {
        PrintFailure(Options, refusal);
        return Refused(Options);
    }
    return ExitCodeOf(Options, CaptureSequence(Options));
}

int RunProgram() {
    Options = TOptions{};
    try {
        return MainRoutine();
    } catch (const Exception& e) {
        ReportError(e.ClassName(), e.Message());
    } catch (const std::bad_alloc&) {
        ReportError("EOutOfMemory", "Out of memory");
    } catch (const std::exception& e) {
        ReportError("Exception", e.what());
    } catch (...) {
        ReportError("Exception", "Unknown error");
    }
    return 1;
}

}  // namespace pg
