// README and the pages under docs/ link to each other and to files of the
// repository. Every relative link must name a file that is there and, when it
// has a "#fragment", a heading (or an explicit anchor) of that file, with the
// fragment made from the heading as the repository's web view makes it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ReadFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = PIXGRAB_SOURCE_DIR;

// A heading's anchor: lower case, punctuation dropped (letters, digits,
// spaces, hyphens and underscores stay, as do bytes of non-ASCII letters),
// spaces made hyphens.
std::string Slug(const std::string& heading) {
    std::string slug;
    for (const unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            slug += static_cast<char>(std::tolower(c));
        else if (c == ' ')
            slug += '-';
    }
    return slug;
}

// The anchors a Markdown file offers: one per heading outside fenced code
// (a repeated heading gets "-1", "-2", ...), and every <a id="..."> or
// <a name="...">.
std::set<std::string> Anchors(const std::string& text) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    static const std::regex heading(R"(^#{1,6}\s+(.*?)\s*#*\s*$)");
    static const std::regex explicitAnchor(R"re(<a\s+(?:id|name)="([^"]+)")re");
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            // Inline code and links keep only their text in the anchor.
            std::string title = std::regex_replace(match[1].str(), std::regex(R"(\[([^\]]*)\]\([^)]*\))"), "$1");
            const std::string base = Slug(title);
            const int n = seen[base]++;
            anchors.insert(n == 0 ? base : base + "-" + std::to_string(n));
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), explicitAnchor); it != std::sregex_iterator(); ++it)
            anchors.insert((*it)[1].str());
    }
    return anchors;
}

// The links of a Markdown file outside fenced code: [text](target), without
// a title, and without the addresses of other sites.
std::vector<std::string> RelativeLinks(const std::string& text) {
    std::vector<std::string> links;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    static const std::regex link(R"re(\]\(([^)\s]+)(?:\s+"[^"]*")?\))re");
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1].str();
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
            links.push_back(target);
        }
    }
    return links;
}

std::vector<fs::path> Pages() {
    std::vector<fs::path> pages{kSource / "README.md"};
    if (fs::is_directory(kSource / "docs"))
        for (const auto& entry : fs::recursive_directory_iterator(kSource / "docs"))
            if (entry.path().extension() == ".md") pages.push_back(entry.path());
    return pages;
}

TEST(DocumentLinks, EveryRelativeLinkNamesAFileAndAnAnchorThatAreThere) {
    int links = 0;
    for (const fs::path& page : Pages()) {
        const std::string text = pg::support::ReadFile(page);
        for (const std::string& target : RelativeLinks(text)) {
            ++links;
            const size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const fs::path linked = file.empty() ? page : (page.parent_path() / file).lexically_normal();
            const std::string where = fs::relative(page, kSource).string() + " -> " + target;
            if (!fs::exists(linked)) {
                ADD_FAILURE() << where << ": no file " << linked;
                continue;
            }
            if (hash == std::string::npos) continue;
            ASSERT_EQ(linked.extension(), ".md") << where << ": an anchor into a file that is not a page";
            const std::set<std::string> anchors = Anchors(pg::support::ReadFile(linked));
            EXPECT_TRUE(anchors.count(target.substr(hash + 1))) << where << ": no such heading or anchor";
        }
    }
    EXPECT_GT(links, 0) << "README links to its own sections, so some link was expected";
}

TEST(DocumentLinks, HeadingsBecomeTheAnchorsTheWebViewMakes) {
    const std::set<std::string> anchors = Anchors(
        "# pixgrab\n## Use with AI agents\n### `-ff auto`: the smallest picture\n## Tools\n## Tools\n"
        "```\n# not a heading\n```\n<a id=\"exit-codes\"></a>\n");
    for (const char* expected : {"pixgrab", "use-with-ai-agents", "-ff-auto-the-smallest-picture", "tools", "tools-1",
                                 "exit-codes"})
        EXPECT_TRUE(anchors.count(expected)) << expected;
    EXPECT_FALSE(anchors.count("not-a-heading"));
}

}  // namespace
