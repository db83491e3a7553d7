// Shared bits of the capture and activation tests on the fake desktop.
#pragma once

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/fake/FakePlatform.h"

namespace pg::capture_test {

// The name of each recorded call ("RedrawWindow" of "RedrawWindow(65537,null,0,0x581)").
inline std::string CallName(const std::string& call) { return call.substr(0, call.find('(')); }

// The recorded calls whose names are in the set, in order.
inline std::vector<std::string> CallsNamed(const std::vector<std::string>& calls, const std::set<std::string>& names,
                                           bool wholeCall = false) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (names.count(CallName(c)) != 0) out.push_back(wholeCall ? c : CallName(c));
    return out;
}

// A directory of its own for one test, removed afterwards.
class TTempDir {
public:
    TTempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("pg_capture_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pg::capture_test
