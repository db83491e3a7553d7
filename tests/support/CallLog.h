// Reading the fake desktop's call log: each entry is "Name(arg,...)", e.g.
// "RedrawWindow(65537,null,0,0x581)".
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pg::support {

// The name of a recorded call: "RedrawWindow" of "RedrawWindow(65537,null,0,0x581)".
inline std::string CallName(const std::string& call) { return call.substr(0, call.find('(')); }

enum class TCallForm { NameOnly, WholeCall };

// The recorded calls whose names are in the set, in order, as names or whole.
inline std::vector<std::string> CallsNamed(const std::vector<std::string>& calls, const std::set<std::string>& names,
                                           TCallForm form = TCallForm::NameOnly) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (names.count(CallName(c)) != 0) out.push_back(form == TCallForm::WholeCall ? c : CallName(c));
    return out;
}

}  // namespace pg::support
