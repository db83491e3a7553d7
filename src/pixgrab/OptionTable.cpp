#include "pixgrab/OptionTable.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <type_traits>

#include "Encoders/Encoders.h"
#include "pixgrab/Messages.h"
#include "pixgrab/Targets.h"
#include "platform/TextCase.h"
#include "utils/Capture.h"
#include "utils/Monitors.h"
#include "utils/PictureFormats.h"
#include "utils/WindowInfo.h"

namespace pg {

namespace {

// "-scale": a decimal number with a point (no exponent, no sign), above 0
// and at most 1.
bool ParseScale(const std::string& text, double& factor) {
    const char* const end = text.data() + text.size();
    double value = 0;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !(value > 0.0 && value <= 1.0)) return false;
    factor = value;
    return true;
}

// A row whose value is a whole number from Low to High, kept in the field
// of the options the row names, whatever its integer type.
template <auto Field, uint32_t Low, uint32_t High>
bool SetWhole(TRun& run, const std::string& value) {
    using TField = std::remove_reference_t<decltype(run.Options.*Field)>;
    static_assert(High <= std::numeric_limits<TField>::max());
    uint32_t number = 0;
    if (!ParseWhole(value, Low, High, number)) return false;
    run.Options.*Field = static_cast<TField>(number);
    return true;
}

// On a line whose exit code tells, one of the first nine options given
// without its value (the last argument, or "") is refused rather than taken
// as empty.
bool RefuseMissing(TRun& run, const std::string& value, std::string_view name) {
    if (!value.empty() || !run.Options.ExitCodesTell) return false;
    run.Refusal = "Missing value for " + std::string(name);
    return true;
}

// A row that only sets a flag of the options.
template <bool TOptions::*Flag>
bool SetFlag(TRun& run, const std::string&) {
    run.Options.*Flag = true;
    return true;
}

const TOptionRow kFirstOptions[] = {
    {"-l", "", "",
     [](TRun& run, const std::string&) {
         ListWindows(run);
         return true;
     }},
    {"-w", "[name]", "", LookUpWindow},
    {"-c", "", "", SetFlag<&TOptions::CaptureRequested>},
    {"-tf", "", "", SetFlag<&TOptions::ToFile>},
    {"-fn", "[filename]", "",
     [](TRun& run, const std::string& value) {
         if (RefuseMissing(run, value, "-fn")) return false;
         run.Options.FileName = value;
         return true;
     }},
    // The first nine options alone write png for a format they do not know
    // ("auto" among them: it needs "-maxbytes"); a line whose exit code
    // tells refuses it instead of writing another format than asked.
    {"-ff", "[bmp,png]", "",
     [](TRun& run, const std::string& value) {
         run.Options.FileFormat = LowerAscii(value);
         if (!run.Options.ExitCodesTell || FindPictureFormat(run.Options.FileFormat) != nullptr ||
             IsAutoFormat(run.Options.FileFormat))
             return true;
         run.Refusal = "File format must be " + PictureFormatNames();
         return false;
     }},
    {"-dir", "[directory]", "",
     [](TRun& run, const std::string& value) {
         if (RefuseMissing(run, value, "-dir")) return false;
         run.Options.Directory = LowerAsciiInCodePage(value);
         return true;
     }},
    {"-activate", "", "", SetFlag<&TOptions::ActivateTarget>},
    {"-silent", "", "", SetFlag<&TOptions::Silent>},
};

const TOptionRow kMoreOptions[] = {
    {"-hwnd", "[handle]", "Capture the window with this handle (decimal or 0x hex).", LookUpHandle},
    {"-lj", "", "List available windows as JSON Lines.",
     [](TRun& run, const std::string&) {
         for (const TWindowInfo& info : ReadWindowInfos()) PrintJsonListLine(run.Options, WindowInfoJson(info));
         return true;
     }},
    {"-printwindow", "", "Let the window draw itself (covered parts included).", SetFlag<&TOptions::DrawItself>},
    {"-delay", "[ms]", "Wait this many milliseconds (0-600000) before capture.",
     SetWhole<&TOptions::DelayMilliseconds, 0, MaxDelayMilliseconds>, "Delay must be 0 to 600000 milliseconds"},
    // A time the pixels cannot stay the same within the capture's limit
    // would only ever give an unsettled picture.
    {"-settle", "[ms]", "Capture once the pixels stay the same ms (0-10000).",
     SetWhole<&TOptions::SettleMilliseconds, 0, kSettleLimitMs>, "Settle must be 0 to 10000 milliseconds"},
    {"-rect", "[x,y,w,h]", "Capture this rectangle of the screen (last target wins).", TakeRectOption},
    {"-monitor", "[n]", "Capture monitor n as -lm numbers it (last target wins).", TakeMonitorOption},
    {"-lm", "", "List the monitors as JSON Lines.",
     [](TRun& run, const std::string&) {
         for (const TMonitor& monitor : ReadMonitors()) PrintJsonListLine(run.Options, MonitorJson(monitor));
         return true;
     }},
    {"-active", "", "Capture the foreground window (last target wins).",
     [](TRun& run, const std::string&) {
         TakeActiveWindow(run);
         return true;
     }},
    {"-select", "", "Let a person select with the mouse (last target wins).",
     [](TRun& run, const std::string&) {
         TakeSelection(run);
         return true;
     }},
    {"-selectwait", "[ms]", "With -select: give up after ms (1-600000; default 120000).",
     SetWhole<&TOptions::SelectWaitMilliseconds, 1, kMaxSelectWaitMs>, "Selectwait must be 1 to 600000 milliseconds"},
    {"-pid", "[pid]", "Capture the top window of process pid (last target wins).", TakePidOption},
    {"-process", "[name]", "Capture the top window of program name (last target wins).", TakeProcessOption},
    {"-client", "", "Capture only the client area of the window.", SetFlag<&TOptions::ClientArea>},
    {"-cursor", "", "Draw the mouse cursor into the picture.", SetFlag<&TOptions::DrawCursor>},
    {"-base64", "", "With -tf: the picture as one line of base64 on stdout.", SetFlag<&TOptions::Base64>},
    {"-json", "", "Print one JSON object: file, size, rect, scale, window.", SetFlag<&TOptions::Json>},
    {"-scale", "[f]", "Scale the picture by f (0 < f <= 1, as 0.5) first.",
     [](TRun& run, const std::string& value) { return ParseScale(value, run.Options.Scale); },
     "Scale must be a decimal number above 0 and at most 1"},
    {"-maxsize", "[n]", "Shrink so the longer side is at most n pixels (n >= 16).",
     SetWhole<&TOptions::MaxSize, MinMaxSize, INT32_MAX>, "Maxsize must be a whole number of pixels, 16 or more"},
    {"-maxbytes", "[n]", "Encode in at most n bytes (>= 1024): lower quality, shrink.",
     SetWhole<&TOptions::MaxBytes, MinMaxBytes, MaxMaxBytes>,
     "Maxbytes must be a whole number of bytes from 1024 to 2147483647"},
    {"-small", "", "PNG: smallest file (best filters, zlib level 9); slower.", SetFlag<&TOptions::Small>},
    {"-fast", "", "PNG: fastest encoding (3 filters, zlib RLE); larger file.", SetFlag<&TOptions::Fast>},
    {"-quality", "[n]", "Quality 1-100 for -ff jpg (85 if not given) or lossy webp.",
     SetWhole<&TOptions::Quality, kMinQuality, kMaxQuality>, "Quality must be 1 to 100"},
    {"-every", "[ms]", "Take pictures this many milliseconds (10-86400000) apart.",
     SetWhole<&TOptions::EveryMilliseconds, MinEveryMilliseconds, MaxEveryMilliseconds>,
     "Every must be 10 to 86400000 milliseconds"},
    {"-count", "[n]", "With -every: take n pictures (1-100000), named _000001 on.",
     SetWhole<&TOptions::Count, 1, MaxCount>, "Count must be 1 to 100000"},
    {"-changed", "", "With -every: keep only pictures unlike the last kept.", SetFlag<&TOptions::KeepChanged>},
    // The server takes the whole line (Driver.cpp); met anywhere else, the
    // line is refused.
    {"-mcp", "", "MCP server on stdin/stdout (then -maxsize -maxbytes -ff).",
     [](TRun&, const std::string&) { return false; },
     "-mcp must be the first argument; only -maxsize, -maxbytes and -ff may follow it"},
};

// The options that only some formats take, and the column of the format
// table that says which: a line that gives one with another format is
// refused rather than writing a picture the option did not shape.
struct TFormatBoundOption {
    std::string_view Name;
    bool (*Given)(const TOptions& options);
    bool TPictureFormat::*Takes;
};
const TFormatBoundOption kFormatBoundOptions[] = {
    {"-small", [](const TOptions& options) { return options.Small; }, &TPictureFormat::TakesPngEncoding},
    {"-fast", [](const TOptions& options) { return options.Fast; }, &TPictureFormat::TakesPngEncoding},
    {"-quality", [](const TOptions& options) { return options.Quality > 0; }, &TPictureFormat::TakesQuality},
};

// The first nine options' lines put the description at the 20th character.
constexpr size_t kUsageHelpColumn = 19;

}  // namespace

bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& number) {
    const char* const end = text.data() + text.size();
    uint32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) return false;
    number = value;
    return true;
}

std::span<const TOptionRow> FirstOptions() { return kFirstOptions; }
std::span<const TOptionRow> MoreOptions() { return kMoreOptions; }

const TOptionRow* FindOption(std::string_view argument) {
    for (const auto table : {FirstOptions(), MoreOptions()})
        for (const TOptionRow& option : table)
            if (argument == option.Name) return &option;
    return nullptr;
}

bool IsAddedOption(std::string_view argument) {
    if (argument == StdOutFileName) return true;
    for (const TOptionRow& option : kMoreOptions)
        if (argument == option.Name) return true;
    return false;
}

bool ApplyOption(TRun& run, const TOptionRow& option, const std::string& value, std::string& refusal) {
    run.Refusal.clear();
    if (option.Apply(run, value)) return true;
    if (!run.Refusal.empty())
        refusal = run.Refusal;
    else if (!option.Refusal.empty())
        refusal = option.Refusal;
    else
        refusal = "Invalid value for " + std::string(option.Name);
    return false;
}

std::string UsageLine(const TOptionRow& option) {
    std::string line(option.Name);
    if (!option.Value.empty()) line.append(" ").append(option.Value);
    if (line.size() < kUsageHelpColumn) line.resize(kUsageHelpColumn, ' ');
    return line.append(option.Help);
}

std::string RefusedCombination(const TOptions& options) {
    const bool toStdOut = options.FileName == StdOutFileName;
    if (options.Json && toStdOut)
        return "-json and -fn - would share standard output: use -base64 for the picture";
    if (options.Base64 && toStdOut) return "-base64 and -fn - would both write the picture to standard output";
    if (options.Base64 && !options.ToFile) return "-base64 needs -tf: without it the picture goes to the clipboard";
    if (options.EveryMilliseconds > 0 && options.Count == 0) return "-every needs -count";
    if (options.KeepChanged && options.EveryMilliseconds == 0)
        return "-changed needs -every: it keeps the pictures of a series that differ from the last one kept";
    if ((options.EveryMilliseconds > 0 || options.Count > 0) && !options.ToFile)
        return "-every and -count need -tf: the clipboard holds one picture";
    if (options.MaxBytes > 0 && !options.ToFile) return "-maxbytes needs -tf: the clipboard takes no encoded picture";
    if (options.Small && options.Fast) return "-small and -fast are two PNG encodings: use one of them";
    if (options.TargetKind == TTargetKind::Selection) {
        // The picture is cut from one frozen copy of the screen: nothing to
        // wait for, no window to raise or to ask to draw itself.
        const char* const frozen = " has no meaning with -select: the picture is cut from a frozen copy of the screen";
        if (options.SettleMilliseconds > 0) return std::string("-settle") + frozen;
        if (options.ActivateTarget) return std::string("-activate") + frozen;
        if (options.DrawItself) return std::string("-printwindow") + frozen;
    } else if (options.SelectWaitMilliseconds > 0) {
        return "-selectwait applies to -select only";
    }
    // "auto" is PNG or JPEG, whichever fits: the options of both shape it.
    if (IsAutoFormat(options.FileFormat) && options.ExitCodesTell) {
        if (options.MaxBytes == 0)
            return "-ff auto needs -maxbytes: it chooses PNG or JPEG by the bytes the picture may have";
        return std::string();
    }
    // A format "-ff" does not know is refused on such a line before this; the
    // fallback to png is what the capture would write.
    const TPictureFormat* named = FindPictureFormat(options.FileFormat);
    const TPictureFormat& format = named != nullptr ? *named : DefaultPictureFormat();
    for (const TFormatBoundOption& option : kFormatBoundOptions)
        if (option.Given(options) && !(format.*option.Takes))
            return std::string(option.Name) + " applies to -ff " + PictureFormatNames(option.Takes) + " only, not to " +
                   std::string(format.Name);
    return std::string();
}

}  // namespace pg
