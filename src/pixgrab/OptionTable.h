// The options of the command line as rows of two tables: the first nine,
// whose usage lines are fixed text, and the options beyond them, whose rows
// also print the "More options:" block of the usage text, so an option
// cannot be accepted without being listed, or the reverse. The argument loop
// of the command line and a request apply options through the same rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pixgrab/Options.h"

namespace pg {

struct TOptionRow {
    std::string_view Name;
    // The value's placeholder in the usage line ("[ms]"); empty for an option
    // that takes no value. An option with a value takes the next argument,
    // whatever it looks like.
    std::string_view Value;
    std::string_view Help;  // the rest of the usage line ("More options:" rows only)
    // Acts on the option, with its value (empty for an option that takes none,
    // or when the option is the last argument). False when the value is not
    // one the option takes: the run then ends with the run's Refusal, else
    // this row's, else "Invalid value for " and the name, then
    // "Terminating...", and captures nothing.
    bool (*Apply)(TRun& run, const std::string& value);
    std::string_view Refusal = {};
};

// A whole number from low to high, digits only (no sign, no spaces, not
// empty), as every option with a number takes it.
bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& number);

// The first nine options, in the order the argument loop compares them.
std::span<const TOptionRow> FirstOptions();
// The options beyond them, in the order "More options:" lists them.
std::span<const TOptionRow> MoreOptions();

// The row of an argument that names an option exactly, or null.
const TOptionRow* FindOption(std::string_view argument);

// True for an argument that is the name of an option beyond the first nine,
// or "-" (the "-fn" value that sends the picture to standard output):
// a line holding one, wherever it stands, is a line whose exit code tells.
bool IsAddedOption(std::string_view argument);

// Applies the row with its value; on a refusal, returns the line that says why.
bool ApplyOption(TRun& run, const TOptionRow& option, const std::string& value, std::string& refusal);

// One line of the "More options:" block: the name and placeholder padded to
// the first nine options' help column, then the help.
std::string UsageLine(const TOptionRow& option);

// The options that cannot work together, checked once the arguments are in
// and before any capture: the line that refuses the first one found, or empty.
std::string RefusedCombination(const TOptions& options);

}  // namespace pg
