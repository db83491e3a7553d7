#include "utils/WindowList.h"

#include <cstring>
#include <memory>

#include "platform/TextCase.h"

namespace pg {

TWindowList WindowList;

namespace {

constexpr int32_t kNameBufferSize = 255;
constexpr int32_t kNameMaxCount = 254;
constexpr size_t kNameMaxLength = 253;

// Names are capped at 253 bytes of the ANSI code page. We do not trust the
// count the call returns further than the buffer and the first NUL: a
// misbehaving window can report more than it wrote. A long title is cut at
// the last whole character: the call fills the buffer byte by byte and may
// stop inside a UTF-8 sequence or a double-byte character, which would turn
// the name into bytes that are no text.
template <typename Read>
std::string ReadName(Read read) {
    auto buffer = std::make_unique<char[]>(kNameBufferSize);  // zero-filled
    const int32_t copied = read(buffer.get(), kNameMaxCount);
    if (copied <= 0) return std::string();
    const size_t limit = static_cast<size_t>(copied) < kNameMaxLength ? static_cast<size_t>(copied) : kNameMaxLength;
    return WithoutCutCharacter(std::string(buffer.get(), strnlen(buffer.get(), limit)));
}

}  // namespace

bool PassesWindowFilter(WindowHandle window) {
    TPlatform& platform = Platform();
    // Visible to the window manager but not drawn: a suspended store app, a
    // window on another virtual desktop, is left out too.
    return platform.IsWindow(window) && platform.GetParent(window) == 0  // not a child, nor an owned pop-up
           && platform.IsWindowVisible(window) && !platform.IsWindowCloaked(window);
}

std::string WindowListName(WindowHandle window) {
    TPlatform& platform = Platform();
    if (platform.GetWindowTextLengthA(window) >= 1)
        return ReadName([&](char* buffer, int32_t count) { return platform.GetWindowTextA(window, buffer, count); });
    return ReadName([&](char* buffer, int32_t count) { return platform.GetClassNameA(window, buffer, count); });
}

namespace {

// Both arrays grow by one; if the second cannot grow, the first is put back,
// so the arrays always keep WindowCount elements.
void Append(TWindowList& list, WindowHandle window) {
    if (!PassesWindowFilter(window)) return;
    std::string name = WindowListName(window);
    list.WindowNames.push_back(std::move(name));
    try {
        list.WindowHandles.push_back(window);
    } catch (...) {
        list.WindowNames.pop_back();
        throw;
    }
    list.WindowCount = static_cast<int32_t>(list.WindowNames.size());
}

int32_t AppendToList(WindowHandle window, intptr_t extra) {
    Append(*reinterpret_cast<TWindowList*>(extra), window);
    return 1;
}

}  // namespace

int32_t EnumTopLevelProc(WindowHandle window, intptr_t /*extra*/) {
    Append(WindowList, window);
    return 1;
}

void EnumerateInto(TWindowList& list) {
    TPlatform& platform = Platform();
    if (&list == &WindowList)
        platform.EnumChildWindows(platform.GetDesktopWindow(), EnumTopLevelProc, 1);
    else
        platform.EnumChildWindows(platform.GetDesktopWindow(), AppendToList, reinterpret_cast<intptr_t>(&list));
}

namespace {

struct TSearch {
    const std::function<bool(WindowHandle)>* Accept;
    WindowHandle Found = 0;
};

int32_t SearchWindow(WindowHandle window, intptr_t extra) {
    auto* search = reinterpret_cast<TSearch*>(extra);
    if (!PassesWindowFilter(window) || !(*search->Accept)(window)) return 1;
    search->Found = window;
    return 0;  // found: the enumeration can stop
}

}  // namespace

WindowHandle FindListedWindow(const std::function<bool(WindowHandle)>& accept) {
    TPlatform& platform = Platform();
    TSearch search{&accept};
    platform.EnumChildWindows(platform.GetDesktopWindow(), SearchWindow, reinterpret_cast<intptr_t>(&search));
    return search.Found;
}

WindowHandle ForegroundListedWindow() {
    TPlatform& platform = Platform();
    const WindowHandle foreground = platform.GetForegroundWindow();
    // The desktop passes the filter but is no window of the list.
    const bool listed =
        foreground != 0 && foreground != platform.GetDesktopWindow() && PassesWindowFilter(foreground);
    return listed ? foreground : 0;
}

void ResetWindowList() {
    WindowList.WindowNames.clear();
    WindowList.WindowNames.shrink_to_fit();
    WindowList.WindowHandles.clear();
    WindowList.WindowHandles.shrink_to_fit();
    WindowList.WindowCount = 0;
}

}  // namespace pg
