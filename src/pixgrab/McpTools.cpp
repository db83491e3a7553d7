/*
 * Turns the arguments of a tool call into the command line's own options and the outcome into an
 * answer with text, structured data and a log line. One table of arguments drives both sides of
 * screenshot: its rows write the input schema a client reads, and the same rows later apply the
 * merged arguments to a fresh request, which then captures. The list tools read their records and
 * wrap them under one name. Server options change a set of defaults before calls arrive, and these
 * defaults show up in the descriptions as well as in the calls. Refusals and failed captures come
 * back as error answers.
 */
#include "pixgrab/McpTools.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "pixgrab/Echo.h"
#include "pixgrab/McpText.h"
#include "pixgrab/McpLimits.h"
#include "pixgrab/Request.h"
#include "platform/TextCase.h"
#include "utils/Monitors.h"
#include "utils/PictureFormats.h"
#include "utils/Protected.h"
#include "utils/Selection.h"
#include "utils/WindowInfo.h"
#include "utils/WindowList.h"

namespace pg {

namespace {

// DefaultMcpArguments hands out these two. In either place 0 would be legal too, but with
// different results: no size limit for max_size, the largest picture of one answer for max_bytes.
constexpr int64_t kDefaultMaxSize = 1568;
constexpr int64_t kDefaultMaxBytes = 750000;
// "select": how long the person has by default (the official SDK client gives
// up on a request after 60 s unless its caller resets the time-out on
// progress), and how long the prompt may be.
constexpr int64_t kDefaultSelectTimeoutMs = 50000;
// Used twice, as the schema's maxLength and in the check of AsPrompt, so that a client's validator
// and the server agree.
constexpr size_t kMaxPromptCharacters = 200;

// How a model maps what it sees back to the screen, from the record's fields.
const char* const kMapping =
    "To click what you see at picture pixel (px, py), use screen pixel x = xywh[0] + floor((px + 0.5) * xywh[2] / "
    "width), y = xywh[1] + floor((py + 0.5) * xywh[3] / height), with xywh, width and height from the record "
    "(physical pixels of the virtual screen, exact at any scale).";

// The text of a whole number as an option takes it. JSON allows an integer to be written as
// 1568.0, which is stored as a floating value and would dump with its point; rounding it gives
// "1568".
std::string IntegerText(const TJson& value) {
    if (value.is_number_integer()) return value.dump();
    return std::to_string(std::llround(value.get<double>()));
}

// A decimal with a point and no exponent, as "-scale" takes it: the
// shortest text that reads back as the same number.
std::string DecimalText(double value) {
    // Large enough for a double in fixed form: the biggest has 309 digits before the point, and
    // the smallest, 5e-324, takes 326 characters.
    char text[400];
    // The fixed format matters for small factors: 0.0000001 could otherwise come out as 1e-07.
    // to_chars also ignores the locale, so the point never turns into a comma.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// --- the screenshot tool's arguments ---

struct TArgumentRow;
using TArgumentApply = bool (*)(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal);

// One argument of screenshot, from schema to option. Apply expects a value of the type its Schema
// describes, because get throws on another type. It returns false with refusal filled in when the
// value cannot be taken.
struct TArgumentRow {
    std::string_view Name;
    // The command-line option the argument stands for; empty for one that
    // sets the request's options itself.
    std::string_view Option;
    bool Target;  // picks what is captured: one such argument a call at most
    // Gets the server's defaults so that a description can quote the value in force; rows without
    // a default ignore them.
    TJson (*Schema)(const TJson& defaults);
    TArgumentApply Apply;
};

// The option with the value as its text.
bool AsOption(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    // Numbers become text here; a string starts empty and is filled by the conversion on the next
    // line, which can fail.
    std::string text = value.is_string() ? std::string() : IntegerText(value);
    // On failure text holds question marks in place of the lost characters, so it must not reach
    // the option.
    if (value.is_string() && !OptionTextFromJson(value.get<std::string>(), text, refusal)) return false;
    return request.Apply(row.Option, text, refusal);
}

// An option without a value, given when the argument is true.
bool AsFlag(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    // False does the same as leaving the argument out: no option is given, and the call succeeds.
    return !value.get<bool>() || request.Apply(row.Option, std::string(), refusal);
}

// A limit whose 0 means none: the option only for another number.
bool AsLimit(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    // Zero succeeds without touching the request, which is how a call's max_size 0 lifts a default
    // of 1568: the merged value is 0, so no "-maxsize" is applied at all.
    return IntegerText(value) == "0" || AsOption(request, row, value, refusal);
}

// What refuses a byte limit above what one answer carries; who: how the
// limit was given.
std::string ByteLimitRefusal(const std::string& who) {
    return who + " must be 0, or " + std::to_string(MinMaxBytes) + " up to " + std::to_string(kMcpLargestPicture) +
           ": one answer carries no more";
}

// The picture's bytes: 0 is as many as one answer carries, never more.
bool AsByteLimit(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    // Unlike AsLimit, zero still sets the option, as leaving it out would put no bound on a
    // picture that has to fit into one answer.
    if (IntegerText(value) == "0") return request.Apply(row.Option, std::to_string(kMcpLargestPicture), refusal);
    // Checked here because the option itself is shared with the command line and the ceiling
    // belongs to the server's answers.
    if (value.get<double>() > double(kMcpLargestPicture)) {
        refusal = ByteLimitRefusal("max_bytes");
        return false;
    }
    return AsOption(request, row, value, refusal);
}

// The exact title, as list_windows shows it (UTF-8, whole, in any script):
// the topmost window that "-l" would list with that title is taken by its
// handle, so a title outside the system's code page is found too. Without
// one, "-w" looks the name up as the command line does, and says what it
// did not find.
bool AsWindowTitle(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    // Kept as UTF-8 and compared with the window's UTF-8 title byte for byte, so case and spaces
    // count.
    const std::string title = value.get<std::string>();
    const WindowHandle window =
        FindListedWindow([&title](WindowHandle w) { return Platform().GetWindowTextUtf8(w) == title; });
    // Zero means that no listed window has the title. A hit goes on as a handle, which keeps two
    // windows with similar names apart.
    if (window != 0) return request.Apply("-hwnd", std::to_string(static_cast<long long>(window)), refusal);
    std::string name;
    // The conversion runs first because it fills name; when it fails, its refusal stands and "-w"
    // is not tried.
    return OptionTextFromJson(title, name, refusal) && request.Apply(row.Option, name, refusal);
}

// Joins the numbers with commas in the order given: [-1920, 0, 800, 600] becomes
// "-1920,0,800,600". The count of four is the schema's rule and is not checked here.
bool AsRectangle(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    std::string text;
    for (const TJson& number : value) {
        if (!text.empty()) text += ',';
        text += IntegerText(number);
    }
    return request.Apply(row.Option, text, refusal);
}

bool AsScale(TRequest& request, const TArgumentRow& row, const TJson& value, std::string& refusal) {
    return request.Apply(row.Option, DecimalText(value.get<double>()), refusal);
}

// The text shown at the top of the selection: set on the options, as the
// command line has no option for it.
bool AsPrompt(TRequest& request, const TArgumentRow&, const TJson& value, std::string& refusal) {
    const std::string text = value.get<std::string>();
    // Counts characters, not bytes, as maxLength in a JSON schema does; a prompt in a non-Latin
    // script may take several bytes for each.
    if (Utf8Characters(text) > kMaxPromptCharacters) {
        refusal = "prompt takes at most " + std::to_string(kMaxPromptCharacters) + " characters";
        return false;
    }
    // Stays in UTF-8: it does not pass through OptionTextFromJson, so a character outside the
    // system's code page is no reason to refuse it.
    request.Options().SelectPrompt = text;
    return true;
}

TJson IntegerSchema(int64_t minimum, int64_t maximum, const std::string& description) {
    return {{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}, {"description", description}};
}

// An integer that is 0 (its own meaning) or from minimum to maximum: what
// the server takes is what a client's validator lets through.
TJson ZeroOrRangeSchema(int64_t minimum, int64_t maximum, const std::string& description) {
    // A plain minimum of 0 would let through the gap between 0 and the real minimum. With 16 as
    // the minimum, 0 matches the first branch, 16 the second, and 10 neither.
    return {{"type", "integer"},
            {"anyOf", TJson::array({{{"const", 0}}, {{"minimum", minimum}, {"maximum", maximum}}})},
            {"description", description}};
}

// A default that is missing counts as 0, the same as one set to "no limit".
std::string LimitWords(const TJson& defaults, const char* name) {
    const int64_t value = defaults.value(name, int64_t{0});
    return value == 0 ? "no limit" : std::to_string(value);
}

// Words zero differently from LimitWords, because AsByteLimit turns it into the largest picture
// instead of dropping the limit.
std::string ByteLimitWords(const TJson& defaults) {
    const int64_t value = defaults.value("max_bytes", int64_t{0});
    return value == 0 ? "as many as one answer carries, " + std::to_string(kMcpLargestPicture) : std::to_string(value);
}

// Rows are applied in this order, whatever order the call used, and targets are named in it when
// several are given. A new argument needs just a row here: the input schema, the target check and
// the applying loop all walk this table.
const TArgumentRow kArguments[] = {
    {"window", "-w", true,
     [](const TJson&) -> TJson {
         return {{"type", "string"},
                 {"minLength", 1},
                 {"description", "Capture the window with exactly this title, as list_windows shows it."}};
     },
     AsWindowTitle},
    {"handle", "-hwnd", true,
     [](const TJson&) {
         // Covers 32 bits read as signed or as unsigned: 0xFFFF0000 may arrive as -65536 or as
         // 4294901760.
         return IntegerSchema(INT32_MIN, UINT32_MAX, "Capture the window with this handle, as list_windows shows it.");
     },
     AsOption},
    {"pid", "-pid", true,
     [](const TJson&) { return IntegerSchema(1, UINT32_MAX, "Capture the topmost window of the process with this id."); },
     AsOption},
    {"process", "-process", true,
     [](const TJson&) -> TJson {
         return {{"type", "string"},
                 {"minLength", 1},
                 {"description", "Capture the topmost window of this program (\"notepad\" or \"notepad.exe\")."}};
     },
     AsOption},
    {"monitor", "-monitor", true,
     [](const TJson&) {
         return IntegerSchema(1, INT32_MAX, "Capture this monitor whole, numbered as list_monitors numbers them.");
     },
     AsOption},
    {"rect", "-rect", true,
     [](const TJson&) -> TJson {
         // Negative positions are normal here: a monitor to the left of the primary one or above
         // it has them in the virtual screen.
         return {{"type", "array"},
                 {"items", {{"type", "integer"}, {"minimum", INT32_MIN}, {"maximum", INT32_MAX}}},
                 {"minItems", 4},
                 {"maxItems", 4},
                 {"description",
                  "Capture this rectangle of the screen, [x, y, width, height] in physical pixels of the virtual "
                  "screen (a record's xywh can be given back here)."}};
     },
     AsRectangle},
    {"active", "-active", true,
     [](const TJson&) -> TJson {
         return {{"type", "boolean"}, {"description", "Capture the window in the foreground."}};
     },
     AsFlag},
    {"select", "-select", true,
     [](const TJson&) -> TJson {
         return {{"type", "boolean"},
                 {"description",
                  "Let the person at the screen select what to capture: the screen is frozen, they drag a rectangle "
                  "or click a window (Esc or a right click cancels). The call waits for them (timeout_ms); cancel "
                  "and time-out are errors that say so."}};
     },
     AsFlag},
    {"prompt", "", false,
     [](const TJson&) -> TJson {
         return {{"type", "string"},
                 {"maxLength", kMaxPromptCharacters},
                 {"description", "With select: shown at the top of the screen, e.g. \"Select the chart you mean\"."}};
     },
     AsPrompt},
    {"timeout_ms", "-selectwait", false,
     [](const TJson&) {
         return IntegerSchema(1, kMaxSelectWaitMs,
                              "With select: how long the person has, in milliseconds (default " +
                                  std::to_string(kDefaultSelectTimeoutMs) + ", at most " +
                                  std::to_string(kMaxSelectWaitMs) + ").");
     },
     AsOption},
    {"client", "-client", false,
     [](const TJson&) -> TJson {
         return {{"type", "boolean"},
                 {"description", "Capture only the window's client area, without its frame and title bar."}};
     },
     AsFlag},
    {"cursor", "-cursor", false,
     [](const TJson&) -> TJson {
         return {{"type", "boolean"}, {"description", "Draw the mouse cursor into the picture."}};
     },
     AsFlag},
    {"max_size", "-maxsize", false,
     [](const TJson& defaults) {
         // Built from the defaults at the time of asking, so after "-maxsize 800" the schema tells
         // the client 800 and not the built-in number.
         return ZeroOrRangeSchema(MinMaxSize, INT32_MAX,
                                  "Shrink the picture so that its longer side is at most this many pixels (0, or 16 "
                                  "and more; 0: no limit; default: " +
                                      LimitWords(defaults, "max_size") + ").");
     },
     AsLimit},
    {"scale", "-scale", false,
     [](const TJson&) -> TJson {
         return {{"type", "number"},
                 {"exclusiveMinimum", 0},
                 {"maximum", 1},
                 {"description", "Scale the picture by this factor first (above 0, at most 1)."}};
     },
     AsScale},
    {"max_bytes", "-maxbytes", false,
     [](const TJson& defaults) {
         return ZeroOrRangeSchema(MinMaxBytes, kMcpLargestPicture,
                                  "Make the encoded picture at most this many bytes (0, or 1024 up to " +
                                      std::to_string(kMcpLargestPicture) +
                                      "; 0: as many as one answer carries; default: " + ByteLimitWords(defaults) +
                                      "): a lossy format first loses quality, then the picture is made smaller by "
                                      "0.75 at a time.");
     },
     AsByteLimit},
    {"settle_ms", "-settle", false,
     [](const TJson&) {
         return IntegerSchema(0, kSettleLimitMs,
                              "Take the picture once the target's pixels have not changed for this many milliseconds "
                              "(at most 10000; 0: at once).");
     },
     AsOption},
    {"format", "-ff", false,
     [](const TJson& defaults) -> TJson {
         // Collects the names a client may send. A format with a second name appears under both,
         // since an enum refuses whatever it does not list; auto is no entry of PictureFormats and
         // is added by hand.
         TJson names = TJson::array();
         for (const TPictureFormat& format : PictureFormats()) {
             names.push_back(format.Name);
             if (!format.OtherName.empty()) names.push_back(format.OtherName);
         }
         names.push_back(kAutoFormatName);
         return {{"type", "string"},
                 {"enum", names},
                 {"description", "The picture's format (default: " + defaults.value("format", std::string()) +
                                     "). auto: PNG when it fits max_bytes at the size asked, else JPEG (quality 85, "
                                     "then lower), and only then smaller; the record's format and mime say which."}};
     },
     AsOption},
};

// Closing the object to other members lets a validator catch a misspelt argument, such as
// "maxsize" for "max_size", which the applying loop would pass over in silence.
TJson ObjectSchema(TJson properties) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
}

TJson TextBlock(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

// --- the tools ---

std::string ScreenshotDescription(const TJson& defaults) {
    // With the built-in defaults the text says at most 1568 pixels and 750000 bytes. The mapping
    // at its end works from pixel centres: for xywh [100, 50, 800, 600] and a picture of 400 by
    // 300, pixel (10, 20) gives x = 100 + floor(10.5 * 2) = 121 and y = 50 + floor(20.5 * 2) = 91.
    const int64_t maxSize = defaults.value("max_size", int64_t{0});
    const int64_t maxBytes = defaults.value("max_bytes", int64_t{0});
    return "Take a screenshot of the Windows desktop as one moment and return it as an image with a JSON record of "
           "what was captured. Without a target the whole virtual screen (every monitor) is captured; give at most "
           "one target: window, handle, pid, process, monitor, rect, active or select (the person at the screen "
           "points at it). A target that is not there fails the "
           "call; nothing else is captured instead. The picture is made smaller only as the record says (scale, "
           "width, height). By default " +
           (maxSize > 0 ? "its longer side is at most " + std::to_string(maxSize) + " pixels" : "its size has no limit") +
           " and it is at most " + std::to_string(maxBytes > 0 ? maxBytes : kMcpLargestPicture) +
           " bytes (max_size and max_bytes change that; max_size 0: no limit; max_bytes 0: as many as one answer "
           "carries). " + kMapping;
}

// Keys the schemas by the rows' names, the same names Screenshot looks up when it applies a call.
TJson ScreenshotInput(const TJson& defaults) {
    TJson properties = TJson::object();
    for (const TArgumentRow& row : kArguments) properties[std::string(row.Name)] = row.Schema(defaults);
    return ObjectSchema(std::move(properties));
}

// The structured result is the record without its null members (a member
// that does not apply is left out), so each member has one plain type.
TJson ScreenshotOutput() {
    // These small schemas are shared by several members below.
    const TJson integer = {{"type", "integer"}};
    const TJson number = {{"type", "number"}};
    const TJson quad = {{"type", "array"}, {"items", integer}, {"minItems", 4}, {"maxItems", 4}};
    const TJson text = {{"type", "string"}};
    // Takes the schema by value, so adding a description to integer or quad leaves the shared one
    // as it was.
    const auto described = [](TJson schema, const char* description) {
        schema["description"] = description;
        return schema;
    };
    TJson properties = {
        {"file", text},
        {"format", described(text, "png or jpeg under format auto")},
        {"mime", text},
        {"width", described(integer, "of the picture, in its pixels")},
        {"height", described(integer, "of the picture, in its pixels")},
        {"rect", quad},
        {"xywh", described(quad, "the captured rectangle of the screen: x, y, width, height")},
        {"scale", number},
        {"scale_x", number},
        {"scale_y", number},
        {"monitor", integer},
        {"window", described({{"type", "object"}}, "the window captured; absent for the screen or a rectangle")},
        {"cursor", described({{"type", "array"}, {"items", integer}}, "the picture pixel under the cursor, when drawn")},
        {"bytes", integer},
        {"quality", described(integer, "a lossy picture's quality; absent for a lossless one")},
        {"index", integer},
        {"time", text},
        {"protected", described({{"type", "array"}, {"maxItems", kMostProtectedWindows}, {"items", ObjectSchema({{"handle", integer},
                                                                                        {"title", text},
                                                                                        {"xywh", quad}})}},
                                "windows over the rectangle that keep out of screen copies (black or missing in the "
                                "picture): handle, title and xywh of each, top first")},
        {"settle", described({{"type", "object"}}, "with settle_ms: waited_ms and settled")},
    };
    // A member listed as required must never be null in the record: WithoutNulls would drop it,
    // and the structured result would break its own schema. Members that can be absent, such as
    // window, cursor and quality, stay off this list.
    return {{"type", "object"},
            {"properties", std::move(properties)},
            {"required", {"format", "mime", "width", "height", "rect", "xywh", "scale", "scale_x", "scale_y", "bytes",
                          "protected"}}};
}

// The record's members but those whose value is null.
TJson WithoutNulls(const TJson& record) {
    // Looks at the top level alone; a null inside a nested object such as window is copied along
    // with it.
    TJson members = TJson::object();
    for (const auto& [name, value] : record.items())
        if (!value.is_null()) members[name] = value;
    return members;
}

// The targets the arguments name: given, and not false.
std::vector<std::string> TargetsGiven(const TJson& arguments) {
    std::vector<std::string> names;
    for (const TArgumentRow& row : kArguments) {
        const auto value = arguments.find(std::string(row.Name));
        // An explicit false is no target, so {"active": false, "window": "Notes"} names just
        // window. For arguments that are not boolean the comparison with false does not match, and
        // being present is enough.
        if (row.Target && value != arguments.end() && *value != false) names.emplace_back(row.Name);
    }
    return names;
}

// Runs one call: checks how the arguments go together, merges them over the defaults, applies the
// rows and captures. Each check returns before the capture, so a refused call takes no picture.
// Arguments must be an object.
TToolAnswer Screenshot(const TJson& arguments, const TJson& defaults) {
    if (const std::vector<std::string> targets = TargetsGiven(arguments); targets.size() > 1) {
        std::string names;
        // Joins the names as prose: two give "window and pid", three give "window, pid and
        // active".
        for (size_t k = 0; k < targets.size(); ++k) names += (k == 0 ? "" : k + 1 == targets.size() ? " and " : ", ") + targets[k];
        return ToolError("Give at most one target: " + names + " were given together");
    }
    const auto selectGiven = arguments.find("select");
    // Both an absent select and select: false count as off, and then a prompt or a time-out is
    // refused rather than ignored.
    const bool select = selectGiven != arguments.end() && *selectGiven == true;
    // Asks the call's own arguments, before the default time-out is merged in.
    if (!select && (arguments.contains("prompt") || arguments.contains("timeout_ms")))
        return ToolError("prompt and timeout_ms go with select: true");
    TJson effective = defaults;
    // The call's members replace the defaults of the same name; the defaults object itself is left
    // unchanged for the next call.
    effective.update(arguments);
    // Added for a selection alone and not kept among the defaults, where it would give
    // "-selectwait" to captures that wait for nobody.
    if (select && !effective.contains("timeout_ms")) effective["timeout_ms"] = kDefaultSelectTimeoutMs;
    // A request's message lines say what the command line would print; the
    // answer says it all, so they are dropped.
    TRequest request;
    for (const TArgumentRow& row : kArguments) {
        const auto value = effective.find(std::string(row.Name));
        std::string refusal;
        // The first refusal ends the call. Its text is in the system's code page and becomes UTF-8
        // before it goes into the answer.
        if (value != effective.end() && !row.Apply(request, row, *value, refusal))
            return ToolError(JsonTextFromProgram(refusal));
    }
    TRequestResult result = request.Capture();
    // A capture that failed gives its error text instead of a picture; the record and the picture
    // are not read in that case.
    if (!result.Delivered()) return ToolError(JsonTextFromProgram(result.Error));
    TToolAnswer answer;
    // The picture's text is the largest thing the server holds: moved, never
    // copied or escaped.
    answer.Content.push_back({{"type", "image"}, {"data", ""}, {"mimeType", result.Mime}});
    // Leaves the image block's "data" empty; the server writes this text into that place when it
    // puts the line together.
    answer.Picture = std::move(result.Base64);
    // The text block carries the record with its nulls, while the structured result below leaves
    // them out.
    answer.Content.push_back(TextBlock(DumpJson(result.Record)));
    answer.Structured = WithoutNulls(result.Record);
    // Needs width, height and bytes as numbers in the record, as get throws on null. A line looks
    // like "1568x882 image/png, 412345 bytes".
    answer.Log = std::to_string(result.Record["width"].get<int64_t>()) + "x" +
                 std::to_string(result.Record["height"].get<int64_t>()) + " " + result.Mime + ", " +
                 std::to_string(result.Record["bytes"].get<int64_t>()) + " bytes";
    return answer;
}

// The list tools accept an empty object and nothing else.
TJson NoArguments(const TJson&) { return ObjectSchema(TJson::object()); }

// {"<name>": [the records]} as both the text and the structured result.
TToolAnswer ListAnswer(const char* name, TJson records) {
    TToolAnswer answer;
    // Counted before the records are moved away on the next line; afterwards the size would be
    // lost.
    answer.Log = std::to_string(records.size()) + " " + name;
    answer.Structured = {{name, std::move(records)}};
    // Dumped from the structured result, so the two forms of the answer cannot differ.
    answer.Content.push_back(TextBlock(DumpJson(answer.Structured)));
    return answer;
}

// The records a list option prints, one object each, in its order.
template <typename TItem, std::vector<TItem> (*Read)(), std::string (*Line)(const TItem&)>
TJson Records() {
    TJson records = TJson::array();
    // Goes through the text that Line makes for the list option, so the tool shows the same fields
    // as the command line. Line must return valid JSON, as parse throws otherwise.
    for (const TItem& item : Read()) records.push_back(TJson::parse(Line(item)));
    return records;
}

// Describes what ListAnswer builds; name has to be the same in both, or the result lacks its
// required member.
TJson ListOutput(const char* name, TJson item) {
    return {{"type", "object"},
            {"properties", {{name, {{"type", "array"}, {"items", std::move(item)}}}}},
            {"required", {name}}};
}

// Each row holds the name a call uses, a title, the description, the input and output schemas and
// the function that runs the tool. The first two functions take the defaults, and so does the
// last, after the arguments; the list tools ignore them.
const TToolRow kTools[] = {
    {"screenshot", "Screenshot", ScreenshotDescription, ScreenshotInput, ScreenshotOutput, Screenshot},
    {"list_windows", "List windows",
     [](const TJson&) -> std::string {
         return "List the windows that screenshot can capture, topmost first: handle, pid, process, class, title "
                "(exact, to give as screenshot's window), rect [left, top, right, bottom] on the screen, state "
                "(normal, minimized, maximized), monitor and display.";
     },
     NoArguments,
     [] {
         // Names a few members and does not close the object, so the records' other fields, such
         // as pid and class, still fit the schema.
         return ListOutput("windows", {{"type", "object"},
                                       {"properties",
                                        {{"handle", {{"type", "integer"}}},
                                         {"title", {{"type", "string"}}},
                                         {"rect", {{"type", "array"}, {"items", {{"type", "integer"}}}}}}}});
     },
     [](const TJson&, const TJson&) {
         return ListAnswer("windows", Records<TWindowInfo, ReadWindowInfos, WindowInfoJson>());
     }},
    {"list_monitors", "List monitors",
     [](const TJson&) -> std::string {
         return "List the monitors: number (to give as screenshot's monitor; 1 is the primary one), display, rect and "
                "work area [left, top, right, bottom] in physical pixels of the virtual screen, primary, dpi and "
                "scale (dpi / 96).";
     },
     NoArguments,
     [] {
         return ListOutput("monitors", {{"type", "object"},
                                        {"properties",
                                         {{"number", {{"type", "integer"}}},
                                          {"rect", {{"type", "array"}, {"items", {{"type", "integer"}}}}}}}});
     },
     [](const TJson&, const TJson&) { return ListAnswer("monitors", Records<TMonitor, ReadMonitors, MonitorJson>()); }},
};

// The options after "-mcp" and the arguments whose defaults they set.
struct TServerOptionRow {
    std::string_view Option;
    std::string_view Argument;
    // True when the default is stored as a JSON number and "0" is accepted as no limit; false when
    // it is stored as text.
    bool Number;
};
const TServerOptionRow kServerOptions[] = {
    {"-maxsize", "max_size", true},
    {"-maxbytes", "max_bytes", true},
    {"-ff", "format", false},
};

}  // namespace

// The span and the pointers FindMcpTool returns refer to the static table, so they stay valid and
// nobody frees them.
std::span<const TToolRow> McpTools() { return kTools; }

// Compares the whole name with its case; an unknown tool gives a null pointer, which the caller
// has to check.
const TToolRow* FindMcpTool(std::string_view name) {
    for (const TToolRow& tool : kTools)
        if (tool.Name == name) return &tool;
    return nullptr;
}

// Builds the answer of a call that failed, with the reason both as its text and in the log line.
// The reason must be UTF-8 already, so text from the program is converted by the caller first.
TToolAnswer ToolError(const std::string& reason) {
    TToolAnswer answer;
    answer.Content.push_back(TextBlock(reason));
    answer.IsError = true;
    answer.Log = "failed: " + reason;
    return answer;
}

// The keys must be argument names from the table, because Screenshot merges by name and a key
// without a row would have no effect.
TJson DefaultMcpArguments() {
    return {{"max_size", kDefaultMaxSize}, {"max_bytes", kDefaultMaxBytes}, {"format", std::string(kAutoFormatName)}};
}

// Sets one default from an option given after "-mcp". The defaults change only when the value is
// accepted; on false, refusal says why and they are as before.
bool ApplyServerOption(TJson& defaults, const std::string& name, const std::string& value, std::string& refusal) {
    for (const TServerOptionRow& row : kServerOptions) {
        if (name != row.Option) continue;
        const std::string argument(row.Argument);
        // Stored without asking the option, since zero is the server's own word for no limit;
        // AsLimit and AsByteLimit give it its meaning at each call.
        if (row.Number && value == "0") {
            defaults[argument] = 0;
            return true;
        }
        // The option's own row checks the value, with the command line's words.
        TRequest request;
        // This request serves as a checker and is thrown away; nothing is captured with it.
        if (!request.Apply(name, value, refusal)) return false;
        // A default above the ceiling would be refused by AsByteLimit in every call that gives no
        // max_bytes of its own, so it is stopped at the start.
        if (argument == "max_bytes" && request.Options().MaxBytes > kMcpLargestPicture) {
            refusal = ByteLimitRefusal("-maxbytes after -mcp");
            return false;
        }
        // Apply has accepted the value before stoll reads it, which matters because stoll throws
        // on text that is no number. A format is stored in lower case: "PNG" becomes "png".
        if (row.Number)
            defaults[argument] = std::stoll(value);
        else
            defaults[argument] = LowerAscii(value);
        return true;
    }
    // Reached when no row has the option's name, which is compared exactly.
    refusal = "-mcp takes only -maxsize, -maxbytes and -ff after it, not " + name;
    return false;
}

}  // namespace pg
