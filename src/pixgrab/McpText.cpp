/*
 * Converts text through the platform's two code page calls; when a JSON text does not fit, value
 * keeps the lossy result, and the refusal quotes it.
 */
#include "pixgrab/McpText.h"

#include "platform/System.h"

namespace pg {

bool OptionTextFromJson(const std::string& text, std::string& value, std::string& refusal) {
    TPlatform& system = Platform();
    if (system.Utf8ToAnsi(text, value)) return true;
    refusal = "\"" + value + "\" holds characters that the system's code page (" + std::to_string(system.GetACP()) +
              ") cannot hold, shown as ?; the options take no such text";
    return false;
}

std::string JsonTextFromProgram(const std::string& text) { return Platform().AnsiToUtf8(text); }

}  // namespace pg
