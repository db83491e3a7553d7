// The fake desktop's window manager, process, console, clock and files.
//
// Calls are logged as Name(args) with handles and numbers in decimal, flags in
// hex, booleans as 0/1 and null pointers as "null". Output buffers are not
// logged: GetWindowTextA(65537,254). A rectangle is logged as {l,t,r,b}.
// CharNextA and the writes to standard output and error are not logged (one
// entry per byte or per line would bury the rest; StdOut and StdErr hold what
// was written).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/Exception.h"
#include "platform/TextCase.h"
#include "platform/fake/FakePlatform.h"

#include "platform/Interrupt.h"

namespace pg::fake {

namespace {

// The display affinity that keeps a window out of screen copies altogether.
constexpr uint32_t kExcludeFromCapture = 0x11;

std::string Dec(intptr_t value) { return std::to_string(static_cast<long long>(value)); }

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string Bool(bool value) { return value ? "1" : "0"; }

std::string RectText(const TRect* rect) {
    if (rect == nullptr) return "null";
    return "{" + Dec(rect->Left) + "," + Dec(rect->Top) + "," + Dec(rect->Right) + "," + Dec(rect->Bottom) + "}";
}

// What Windows' text calls do: at most maxCount - 1 bytes and a NUL.
int32_t CopyText(const std::string& text, char* buffer, int32_t maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

bool SamePath(std::string a, std::string b) {
    auto trim = [](std::string& s) {
        while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
        s = LowerAscii(std::move(s));
    };
    trim(a);
    trim(b);
    return a == b;
}

bool Alive(const std::map<WindowHandle, TFakeWindow>& windows, WindowHandle handle) {
    auto it = windows.find(handle);
    return it != windows.end() && it->second.Alive;
}

// Where Windows parks a minimized top-level window, icon-sized.
constexpr TRect kParkedRect{-32000, -32000, -31840, -31972};

// ShowWindow's effect on the window's state; returns whether it was visible before.
bool ApplyShow(TFakeWindow& w, int32_t command) {
    const bool wasVisible = w.Visible;
    switch (command) {
        case SW_HIDE:
            w.Visible = false;
            break;
        case SW_SHOWNORMAL:
            w.Visible = true;
            w.Minimized = false;
            w.Maximized = false;
            break;
        case SW_RESTORE:
            // A minimized window goes back to the state it had before, a
            // maximized one to its normal size.
            w.Visible = true;
            if (w.Minimized) w.Minimized = false;
            else w.Maximized = false;
            break;
        case SW_SHOWMINIMIZED:
            w.Visible = true;
            w.Minimized = true;
            w.Maximized = false;
            break;
        case SW_SHOWMAXIMIZED:
            w.Visible = true;
            w.Minimized = false;
            w.Maximized = true;
            break;
        default:
            w.Visible = true;
            break;
    }
    return wasVisible;
}

}  // namespace

// Tasks held on real threads until the test lets them run (or drops them).
struct TFakePlatform::THeldWorkers {
    std::mutex Lock;
    std::condition_variable Changed;
    enum class TGate { Closed, Run, Drop } Gate = TGate::Closed;
    std::vector<std::thread> Threads;
};

TFakePlatform::TFakePlatform() = default;
TFakePlatform::~TFakePlatform() { EndHeldWorkers(false); }

bool TFakePlatform::StartDetachedThread(std::function<void()> task) {
    Log("StartDetachedThread()");
    if (FailThreadStart) return false;
    ++WorkersStarted;
    if (!HoldWorkers) {
        task();
        return true;
    }
    if (!held_) held_ = std::make_unique<THeldWorkers>();
    THeldWorkers& held = *held_;
    held.Threads.emplace_back([&held, task = std::move(task)]() mutable {
        std::unique_lock<std::mutex> lock(held.Lock);
        held.Changed.wait(lock, [&] { return held.Gate != THeldWorkers::TGate::Closed; });
        const bool run = held.Gate == THeldWorkers::TGate::Run;
        lock.unlock();
        if (run) task();
        task = nullptr;  // what it owns goes on this thread, as it would on Windows
    });
    return true;
}

void TFakePlatform::ReleaseWorkers() { EndHeldWorkers(true); }

void TFakePlatform::EndHeldWorkers(bool run) {
    if (!held_) return;
    {
        std::lock_guard<std::mutex> lock(held_->Lock);
        held_->Gate = run ? THeldWorkers::TGate::Run : THeldWorkers::TGate::Drop;
    }
    held_->Changed.notify_all();
    // One at a time would be as a real system may order them; all at once
    // they would share the desktop, which is not made for that.
    for (std::thread& thread : held_->Threads) thread.join();
    held_.reset();
}

// --- building the desktop ---

WindowHandle TFakePlatform::AddWindow(TFakeWindow window) {
    // A handle chosen by the test is kept (say, one that prints negative);
    // otherwise the next free one is given.
    if (window.Handle == 0) {
        while (Windows.count(NextHandle) != 0 || NextHandle == Desktop || NextHandle == ScreenDC) ++NextHandle;
        window.Handle = NextHandle++;
    } else if (Windows.count(window.Handle) != 0 || window.Handle == Desktop) {
        throw std::invalid_argument("fake desktop: window handle already in use");
    }
    if (window.Parent == Desktop) window.Parent = 0;
    window.Alive = true;
    const WindowHandle handle = window.Handle;
    Windows.emplace(handle, std::move(window));
    ZOrder.push_back(handle);
    return handle;
}

TFakeWindow& TFakePlatform::Window(WindowHandle handle) {
    auto it = Windows.find(handle);
    if (it == Windows.end()) throw std::out_of_range("fake desktop: no such window");
    return it->second;
}

void TFakePlatform::DestroyWindow(WindowHandle handle) {
    auto it = Windows.find(handle);
    if (it == Windows.end() || !it->second.Alive) return;
    it->second.Alive = false;
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), handle), ZOrder.end());
    if (Foreground == handle) Foreground = 0;
    // Children and owned windows go with it, as on Windows.
    std::vector<WindowHandle> dependants;
    for (const auto& [h, w] : Windows) {
        if (w.Alive && (w.Parent == handle || w.Owner == handle)) dependants.push_back(h);
    }
    for (WindowHandle h : dependants) DestroyWindow(h);
}

std::vector<WindowHandle> TFakePlatform::ChildrenTopFirst(WindowHandle parent) const {
    std::vector<WindowHandle> result;
    for (auto it = ZOrder.rbegin(); it != ZOrder.rend(); ++it) {
        auto w = Windows.find(*it);
        if (w != Windows.end() && w->second.Parent == parent) result.push_back(*it);
    }
    return result;
}

bool TFakePlatform::DrawnPixel(WindowHandle handle, int32_t x, int32_t y, TColor& color, int depth) const {
    // Each window's children lie above it, in their own z-order; a child is
    // clipped to its parent's rectangle.
    const TFakeWindow& w = Windows.at(handle);
    const TRect& r = w.Rect;
    const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    if (depth > 1000 || !w.Alive || !w.Visible || w.Minimized || !inside) return false;
    for (WindowHandle child : ChildrenTopFirst(handle)) {
        if (DrawnPixel(child, x, y, color, depth + 1)) return true;
    }
    if (w.Stale && HasUpdateRegion(w))
        color = *w.Stale;
    else if (w.Erased && InPaintHandler(w))
        color = *w.Erased;
    else
        color = w.Paint ? w.Paint(x - r.Left, y - r.Top) : w.Color;
    return true;
}

bool TFakePlatform::HasUpdateRegion(const TFakeWindow& w) const {
    // A window with a stale picture has not painted yet when nobody asked it
    // to; one that was asked paints once its thread gets to it.
    if (!w.PaintDue) return w.Stale.has_value();
    return w.HungFor > 0 || Clock < *w.PaintDue;
}

bool TFakePlatform::InPaintHandler(const TFakeWindow& w) const {
    return w.PaintDue && w.HungFor == 0 && Clock >= *w.PaintDue && Clock - *w.PaintDue < w.PaintTakes;
}

void TFakePlatform::WaitForThread(const std::string& call, const TFakeWindow& w) {
    if (w.HungFor == 0 || w.ThreadId == OwnThreadId) return;
    SetClock(Clock + w.HungFor);
    HungWaits.push_back(call + " on " + Dec(w.Handle));
}

TColor TFakePlatform::ScreenPixel(int32_t x, int32_t y) const {
    // Top-level windows from the top of the z-order down. A copy of the
    // screen sees a window of display affinity WDA_MONITOR "with no content"
    // (black here) and one of WDA_EXCLUDEFROMCAPTURE not at all.
    TColor color = DesktopColor;
    for (WindowHandle top : ChildrenTopFirst(0)) {
        if (!DrawnPixel(top, x, y, color, 0)) continue;
        const uint32_t affinity = Windows.at(top).DisplayAffinity;
        if (affinity == kExcludeFromCapture) continue;
        return affinity == WDA_NONE ? color : RGB(0, 0, 0);
    }
    return DesktopColor;
}

// --- window manager ---

WindowHandle TFakePlatform::GetDesktopWindow() {
    Log("GetDesktopWindow()");
    return Desktop;
}

bool TFakePlatform::EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) {
    Log("EnumChildWindows(" + Dec(parent) + "," + Dec(extra) + ")");
    const WindowHandle root = parent == Desktop ? 0 : parent;
    if (root != 0 && (Windows.count(root) == 0 || !Windows.at(root).Alive)) return false;
    // The windows are gathered first, depth first with each window's children
    // right after it, siblings top of the z-order first; a window destroyed by
    // the callback before its turn is skipped.
    std::vector<WindowHandle> order;
    std::function<void(WindowHandle, int)> gather = [&](WindowHandle p, int depth) {
        if (depth > 1000) return;
        for (auto it = ZOrder.rbegin(); it != ZOrder.rend(); ++it) {
            const TFakeWindow& w = Windows.at(*it);
            if (w.Alive && w.Parent == p) {
                order.push_back(*it);
                gather(*it, depth + 1);
            }
        }
    };
    gather(root, 0);
    for (WindowHandle h : order) {
        if (!Windows.at(h).Alive) continue;
        if (proc(h, extra) == 0) break;
    }
    return true;
}

bool TFakePlatform::EnumWindows(TEnumWindowsProc proc, intptr_t extra) {
    Log("EnumWindows(" + Dec(extra) + ")");
    // Gathered first, top of the z-order first; a window destroyed by the
    // callback before its turn is skipped.
    const std::vector<WindowHandle> order = ChildrenTopFirst(0);
    for (WindowHandle h : order) {
        if (!Windows.at(h).Alive) continue;
        if (proc(h, extra) == 0) return false;
    }
    return true;
}

bool TFakePlatform::IsWindow(WindowHandle window) {
    Log("IsWindow(" + Dec(window) + ")");
    if (window == Desktop) return true;
    auto it = Windows.find(window);
    return it != Windows.end() && it->second.Alive;
}

WindowHandle TFakePlatform::GetParent(WindowHandle window) {
    Log("GetParent(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return it->second.Parent != 0 ? it->second.Parent : it->second.Owner;
}

bool TFakePlatform::IsWindowVisible(WindowHandle window) {
    Log("IsWindowVisible(" + Dec(window) + ")");
    if (window == Desktop) return true;
    // Visible only if every ancestor is visible too; minimized windows count as visible.
    for (int depth = 0; window != 0 && depth < 1000; ++depth) {
        auto it = Windows.find(window);
        if (it == Windows.end() || !it->second.Alive || !it->second.Visible) return false;
        window = it->second.Parent;
    }
    return true;
}

int32_t TFakePlatform::GetWindowTextLengthA(WindowHandle window) {
    Log("GetWindowTextLengthA(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return static_cast<int32_t>(it->second.Title.size());
}

int32_t TFakePlatform::GetWindowTextA(WindowHandle window, char* buffer, int32_t maxCount) {
    Log("GetWindowTextA(" + Dec(window) + "," + Dec(maxCount) + ")");
    auto it = Windows.find(window);
    const bool alive = it != Windows.end() && it->second.Alive;
    return CopyText(alive ? it->second.Title : std::string(), buffer, maxCount);
}

int32_t TFakePlatform::GetClassNameA(WindowHandle window, char* buffer, int32_t maxCount) {
    Log("GetClassNameA(" + Dec(window) + "," + Dec(maxCount) + ")");
    if (window == Desktop) return CopyText("#32769", buffer, maxCount);
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) {
        CopyText(std::string(), buffer, maxCount);
        return 0;
    }
    return CopyText(it->second.ClassName, buffer, maxCount);
}

bool TFakePlatform::GetWindowRect(WindowHandle window, TRect& rect) {
    Log("GetWindowRect(" + Dec(window) + ")");
    if (window == Desktop) {
        rect = ScreenRect;
        return true;
    }
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return false;
    const bool parked = it->second.Minimized && it->second.Parent == 0;
    rect = parked ? kParkedRect : it->second.Rect;
    return true;
}

bool TFakePlatform::InvalidateRect(WindowHandle window, const TRect* rect, bool erase) {
    Log("InvalidateRect(" + Dec(window) + "," + RectText(rect) + "," + Bool(erase) + ")");
    return window == 0 || window == Desktop || Alive(Windows, window);
}

bool TFakePlatform::UpdateWindow(WindowHandle window) {
    Log("UpdateWindow(" + Dec(window) + ")");
    if (Alive(Windows, window)) WaitForThread(LastCall(), Windows.at(window));
    return window == Desktop || Alive(Windows, window);
}

bool TFakePlatform::RedrawWindow(WindowHandle window, const TRect* rect, intptr_t region, uint32_t flags) {
    Log("RedrawWindow(" + Dec(window) + "," + RectText(rect) + "," + Dec(region) + "," + Hex(flags) + ")");
    // The window's thread paints the invalidated region when it gets to it;
    // with RDW_ALLCHILDREN every window below it has a region of its own,
    // painted by its own thread.
    if ((flags & RDW_INVALIDATE) != 0 && Alive(Windows, window)) {
        std::function<void(WindowHandle, int)> invalidate = [&](WindowHandle h, int depth) {
            TFakeWindow& w = Windows.at(h);
            if (!w.PaintDue || !HasUpdateRegion(w)) w.PaintDue = Clock + w.PaintsAfter;
            if ((flags & RDW_ALLCHILDREN) == 0 || depth > 1000) return;
            for (WindowHandle child : ChildrenTopFirst(h))
                if (Windows.at(child).Alive && Windows.at(child).Visible) invalidate(child, depth + 1);
        };
        invalidate(window, 0);
    }
    // RDW_UPDATENOW paints before the call returns: the window itself (the
    // desktop's painting is the system's) and, with RDW_ALLCHILDREN, every
    // window below it, each on its own thread.
    if ((flags & RDW_UPDATENOW) != 0) {
        const std::string call = LastCall();
        std::function<void(WindowHandle, int)> paint = [&](WindowHandle h, int depth) {
            if (h != 0 && Alive(Windows, h)) WaitForThread(call, Windows.at(h));
            if ((flags & RDW_ALLCHILDREN) == 0 || depth > 1000) return;
            for (WindowHandle child : ChildrenTopFirst(h)) paint(child, depth + 1);
        };
        if (window == Desktop || window == 0) {
            if ((flags & RDW_ALLCHILDREN) != 0) paint(0, 0);
        } else if (Alive(Windows, window)) {
            paint(window, 0);
        }
    }
    return window == 0 || window == Desktop || Alive(Windows, window);
}

WindowHandle TFakePlatform::GetForegroundWindow() {
    Log("GetForegroundWindow()");
    return Foreground;
}

bool TFakePlatform::SetForegroundWindow(WindowHandle window) {
    Log("SetForegroundWindow(" + Dec(window) + ")");
    if (window == Desktop || !Alive(Windows, window)) return false;
    Foreground = window;
    return true;
}

uint32_t TFakePlatform::GetWindowThreadProcessId(WindowHandle window) {
    Log("GetWindowThreadProcessId(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return it->second.ThreadId;
}

bool TFakePlatform::AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) {
    Log("AttachThreadInput(" + Dec(attach) + "," + Dec(attachTo) + "," + Bool(doAttach) + ")");
    if (attach == 0 || attachTo == 0 || attach == attachTo) return false;
    if (doAttach) AttachedInput.insert({attach, attachTo});
    else AttachedInput.erase({attach, attachTo});
    return true;
}

namespace {

// Raising and showing a window wait on its thread, and, while input states
// are joined, on the threads joined with it as well: the change of the
// shared input state is made with all of them.
void WaitForActivation(TFakePlatform& fake, const TFakeWindow& w) {
    const std::string call = fake.LastCall();
    fake.WaitForThread(call, w);
    for (const auto& [attach, attachTo] : fake.AttachedInput) {
        const uint32_t other = attach == w.ThreadId ? attachTo : attachTo == w.ThreadId ? attach : 0;
        for (const auto& [handle, joined] : fake.Windows)
            if (other != 0 && joined.Alive && joined.ThreadId == other) fake.WaitForThread(call, joined);
    }
}

}  // namespace

bool TFakePlatform::BringWindowToTop(WindowHandle window) {
    Log("BringWindowToTop(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return false;
    WaitForActivation(*this, Windows.at(window));
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), window), ZOrder.end());
    ZOrder.push_back(window);
    return true;
}

bool TFakePlatform::ShowWindow(WindowHandle window, int32_t command) {
    Log("ShowWindow(" + Dec(window) + "," + Dec(command) + ")");
    if (!Alive(Windows, window)) return false;
    WaitForActivation(*this, Windows.at(window));
    return ApplyShow(Windows.at(window), command);
}

// --- compositor, monitors, timing ---

bool TFakePlatform::GetExtendedFrameBounds(WindowHandle window, TRect& rect) {
    Log("GetExtendedFrameBounds(" + Dec(window) + ")");
    if (!Compositor || !Alive(Windows, window)) return false;
    const TFakeWindow& w = Windows.at(window);
    rect = w.Minimized && w.Parent == 0 ? kParkedRect : w.FrameBounds.value_or(w.Rect);
    return true;
}

uint32_t TFakePlatform::RefreshPeriodMs() {
    Log("RefreshPeriodMs()");
    return RefreshPeriod;
}

bool TFakePlatform::IsWindowCloaked(WindowHandle window) {
    Log("IsWindowCloaked(" + Dec(window) + ")");
    return Compositor && Alive(Windows, window) && Windows.at(window).Cloaked;
}

bool TFakePlatform::DwmFlush() {
    Log("DwmFlush()");
    if (!Compositor) return false;
    SetClock(Clock + 16);  // the rest of one frame at 60 Hz, at most
    return true;
}

int32_t TFakePlatform::GetSystemMetrics(int32_t index) {
    Log("GetSystemMetrics(" + Dec(index) + ")");
    const TRect all = VirtualScreen();
    switch (index) {
        case SM_XVIRTUALSCREEN: return all.Left;
        case SM_YVIRTUALSCREEN: return all.Top;
        case SM_CXVIRTUALSCREEN: return all.Right - all.Left;
        case SM_CYVIRTUALSCREEN: return all.Bottom - all.Top;
        default: return 0;
    }
}

bool TFakePlatform::IsIconic(WindowHandle window) {
    Log("IsIconic(" + Dec(window) + ")");
    return Alive(Windows, window) && Windows.at(window).Minimized;
}

bool TFakePlatform::AnimatesMinimizing() {
    Log("AnimatesMinimizing()");
    return AnimatesWindows;
}

TSendResult TFakePlatform::SendMessageTimeoutA(WindowHandle window, uint32_t message, uint32_t flags,
                                               uint32_t timeoutMs) {
    Log("SendMessageTimeoutA(" + Dec(window) + "," + Hex(message) + "," + Hex(flags) + "," +
                    Dec(timeoutMs) + ")");
    if (window == Desktop) return TSendResult::Answered;
    if (!Alive(Windows, window) || Windows.at(window).RefusesMessages) return TSendResult::Refused;
    uint32_t hang = Windows.at(window).HungFor;
    // A thread inside a paint handler answers once the handler has returned.
    const uint32_t thread = Windows.at(window).ThreadId;
    uint32_t painting = 0;
    for (const auto& [handle, w] : Windows)
        if (w.Alive && w.ThreadId == thread && InPaintHandler(w))
            painting = std::max(painting, *w.PaintDue + w.PaintTakes - Clock);
    if (hang == 0) hang = painting;
    if (hang == 0) return TSendResult::Answered;
    SetClock(Clock + std::min(hang, timeoutMs));
    return hang < timeoutMs ? TSendResult::Answered : TSendResult::TimedOut;
}

bool TFakePlatform::ShowWindowAsync(WindowHandle window, int32_t command) {
    Log("ShowWindowAsync(" + Dec(window) + "," + Dec(command) + ")");
    if (!Alive(Windows, window)) return false;
    // Posted: a hung thread carries it out only once it answers again, which
    // the fake never lets happen.
    TFakeWindow& w = Windows.at(window);
    if (w.HungFor == 0) ApplyShow(w, command);
    return true;
}

void TFakePlatform::Log(std::string call) {
    const std::lock_guard<std::mutex> held(CallsLock);
    Calls.push_back(std::move(call));
}

std::string TFakePlatform::LastCall() {
    const std::lock_guard<std::mutex> held(CallsLock);
    return Calls.empty() ? std::string() : Calls.back();
}

uint32_t TFakePlatform::GetTickCount() {
    const std::lock_guard<std::mutex> held(ClockLock);
    return Clock;
}

void TFakePlatform::SetClock(uint32_t reading) {
    const std::lock_guard<std::mutex> held(ClockLock);
    Clock = reading;
}

void TFakePlatform::Sleep(uint32_t milliseconds) {
    Log("Sleep(" + Dec(milliseconds) + ")");
    SetClock(Clock + milliseconds);
    SleptMilliseconds += milliseconds;
    RunDueActions();
}

void TFakePlatform::RunDueActions() {
    while (!AtClock.empty() && AtClock.begin()->first <= Clock) {
        const std::function<void()> action = AtClock.begin()->second;
        AtClock.erase(AtClock.begin());
        action();
    }
}

std::vector<TRect> TFakePlatform::MonitorList() const {
    return Monitors.empty() ? std::vector<TRect>{ScreenRect} : Monitors;
}

TRect TFakePlatform::VirtualScreen() const {
    const std::vector<TRect> monitors = MonitorList();
    TRect all = monitors.front();
    for (const TRect& m : monitors) {
        all.Left = std::min(all.Left, m.Left);
        all.Top = std::min(all.Top, m.Top);
        all.Right = std::max(all.Right, m.Right);
        all.Bottom = std::max(all.Bottom, m.Bottom);
    }
    return all;
}

// --- window details for scripts ---

uint32_t TFakePlatform::GetWindowProcessId(WindowHandle window) {
    Log("GetWindowProcessId(" + Dec(window) + ")");
    return Alive(Windows, window) ? Windows.at(window).ProcessId : 0;
}

std::string TFakePlatform::ProcessImagePath(uint32_t processId) {
    Log("ProcessImagePath(" + Dec(processId) + ")");
    const auto it = ProcessImages.find(processId);
    return it != ProcessImages.end() ? it->second : std::string();
}

std::string TFakePlatform::GetWindowTextUtf8(WindowHandle window) {
    Log("GetWindowTextUtf8(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return std::string();
    const TFakeWindow& w = Windows.at(window);
    return w.TitleUtf8.empty() ? w.Title : w.TitleUtf8;
}

std::string TFakePlatform::GetClassNameUtf8(WindowHandle window) {
    Log("GetClassNameUtf8(" + Dec(window) + ")");
    return Alive(Windows, window) ? Windows.at(window).ClassName : std::string();
}

bool TFakePlatform::IsZoomed(WindowHandle window) {
    Log("IsZoomed(" + Dec(window) + ")");
    return Alive(Windows, window) && Windows.at(window).Maximized;
}

bool TFakePlatform::GetClientRect(WindowHandle window, TRect& rect) {
    Log("GetClientRect(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return false;
    const TFakeWindow& w = Windows.at(window);
    const TRect client = w.ClientRect.value_or(w.Rect);
    rect = TRect{0, 0, client.Right - client.Left, client.Bottom - client.Top};
    return true;
}

bool TFakePlatform::MapWindowPoints(WindowHandle from, WindowHandle to, TRect& rect) {
    Log("MapWindowPoints(" + Dec(from) + "," + Dec(to) + "," + RectText(&rect) + ")");
    if (!Alive(Windows, from) || (to != 0 && to != Desktop)) return false;
    const TFakeWindow& w = Windows.at(from);
    const TRect client = w.ClientRect.value_or(w.Rect);
    // Each corner is mapped as a point; a mirrored window counts x from the
    // right edge of its client area, and a call of two points then swaps
    // left and right, so that the result is a rectangle again.
    const auto mapX = [&](int32_t x) { return w.Mirrored ? client.Right - x : client.Left + x; };
    TRect mapped{mapX(rect.Left), client.Top + rect.Top, mapX(rect.Right), client.Top + rect.Bottom};
    if (w.Mirrored) std::swap(mapped.Left, mapped.Right);
    rect = mapped;
    return true;
}

bool TFakePlatform::GetWindowDisplayAffinity(WindowHandle window, uint32_t& affinity) {
    Log("GetWindowDisplayAffinity(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return false;
    affinity = Windows.at(window).DisplayAffinity;
    return true;
}

bool TFakePlatform::GetUpdateRect(WindowHandle window) {
    Log("GetUpdateRect(" + Dec(window) + ")");
    return Alive(Windows, window) && HasUpdateRegion(Windows.at(window));
}

std::vector<MonitorHandle> TFakePlatform::EnumDisplayMonitors() {
    Log("EnumDisplayMonitors()");
    std::vector<MonitorHandle> handles;
    for (size_t k = 0; k < MonitorList().size(); ++k) handles.push_back(kFirstMonitor + static_cast<MonitorHandle>(k));
    return handles;
}

bool TFakePlatform::GetMonitorInfoA(MonitorHandle monitor, TMonitorInfo& info) {
    Log("GetMonitorInfoA(" + Dec(monitor) + ")");
    const std::vector<TRect> monitors = MonitorList();
    if (monitor < kFirstMonitor || monitor - kFirstMonitor >= static_cast<MonitorHandle>(monitors.size())) return false;
    const auto k = static_cast<size_t>(monitor - kFirstMonitor);
    const auto details = MonitorDetails.find(k);
    const TFakeMonitorDetails none;
    const TFakeMonitorDetails& known = details != MonitorDetails.end() ? details->second : none;
    info.Rect = monitors[k];
    info.Work = known.Work.value_or(monitors[k]);
    info.Primary = monitors[k].Left == 0 && monitors[k].Top == 0;
    info.Device = known.Device.empty() ? "\\\\.\\DISPLAY" + std::to_string(k + 1) : known.Device;
    return true;
}

MonitorHandle TFakePlatform::MonitorFromWindow(WindowHandle window) {
    Log("MonitorFromWindow(" + Dec(window) + ")");
    TRect rect = ScreenRect;
    if (window != Desktop) {
        if (!Alive(Windows, window)) return 0;
        rect = Windows.at(window).Rect;
    }
    return kFirstMonitor + MonitorIndexOf(rect, MonitorList());
}

MonitorHandle TFakePlatform::MonitorFromPoint(int32_t x, int32_t y) {
    Log("MonitorFromPoint(" + Dec(x) + "," + Dec(y) + ")");
    return kFirstMonitor + MonitorIndexOf(TRect{x, y, x + 1, y + 1}, MonitorList());
}

uint32_t TFakePlatform::GetDpiForMonitor(MonitorHandle monitor) {
    Log("GetDpiForMonitor(" + Dec(monitor) + ")");
    const auto details = MonitorDetails.find(static_cast<size_t>(monitor - kFirstMonitor));
    return details != MonitorDetails.end() ? details->second.Dpi : 0;
}

bool TFakePlatform::GetRestoredRect(WindowHandle window, TRect& rect) {
    Log("GetRestoredRect(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return false;
    rect = Windows.at(window).Rect;
    return true;
}

// --- process, console, clock, files ---

const char* TFakePlatform::GetCommandLineA() {
    Log("GetCommandLineA()");
    return CommandLine.c_str();
}

uint32_t TFakePlatform::GetModuleFileNameA(char* buffer, uint32_t size) {
    Log("GetModuleFileNameA(null," + Dec(size) + ")");
    if (buffer == nullptr || size == 0) return 0;
    // As Windows does it: a name that does not fit is cut to size - 1 bytes
    // and a NUL, and the full size is reported.
    if (ModuleFileName.size() >= size) {
        std::memcpy(buffer, ModuleFileName.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, ModuleFileName.data(), ModuleFileName.size());
    buffer[ModuleFileName.size()] = '\0';
    return static_cast<uint32_t>(ModuleFileName.size());
}

const char* TFakePlatform::CharNextA(const char* p) {
    if (CharNextRule) return CharNextRule(p);
    return *p != '\0' ? p + 1 : p;
}

void TFakePlatform::AppendStdOut(const std::string& text) {
    if (FailStdOut) {
        ++FailedStdOutWrites;
        throw EWriteError("Stream write error");
    }
    StdOut += text;
}

void TFakePlatform::WriteStdOut(const char* data, size_t length) {
    const std::string text(data, length);
    AppendStdOut(StdOutConsole ? ConvertAnsi(text) : text);
}

void TFakePlatform::WriteStdErr(const char* data, size_t length) {
    if (BeforeStdErrWrite) BeforeStdErrWrite();
    const std::string text(data, length);
    StdErr += StdErrConsole ? ConvertAnsi(text) : text;
}

void TFakePlatform::WriteStdOutUtf8(const char* data, size_t length) { AppendStdOut(std::string(data, length)); }

void TFakePlatform::WriteStdErrUtf8(const char* data, size_t length) {
    if (BeforeStdErrWrite) BeforeStdErrWrite();
    StdErr.append(data, length);
}

size_t TFakePlatform::ReadStdIn(char* buffer, size_t size) {
    if (BeforeStdInRead) BeforeStdInRead();
    const size_t count = std::min({size, StdInPiece, StdIn.size() - std::min(StdInRead, StdIn.size())});
    std::memcpy(buffer, StdIn.data() + StdInRead, count);
    StdInRead += count;
    return count;
}

bool TFakePlatform::StdInIsConsole() {
    Log("StdInIsConsole()");
    return StdInConsole;
}

bool TFakePlatform::StdOutIsConsole() {
    Log("StdOutIsConsole()");
    return StdOutConsole;
}

uint32_t TFakePlatform::GetHungAppTimeout() {
    Log("GetHungAppTimeout()");
    return HungAppTimeout;
}

TSystemTime TFakePlatform::GetLocalTime() {
    Log("GetLocalTime()");
    if (ClockReadings.empty()) return TSystemTime{};
    const TSystemTime reading = ClockReadings.front();
    if (ClockReadings.size() > 1) ClockReadings.erase(ClockReadings.begin());
    return reading;
}

TSystemTime TFakePlatform::GetSystemTime() {
    Log("GetSystemTime()");
    const int64_t now = UtcMilliseconds + Clock;
    const std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return TSystemTime{static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
                       static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
                       static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec),
                       static_cast<uint16_t>(now % 1000)};
}

std::string TFakePlatform::FullPathUtf8(const std::string& fileName) {
    Log("FullPathUtf8(" + fileName + ")");
    const bool absolute = (!fileName.empty() && fileName[0] == '/') ||
                          (fileName.size() > 2 && fileName[1] == ':' && (fileName[2] == '\\' || fileName[2] == '/'));
    return absolute ? fileName : CurrentDirectory + fileName;
}

uint32_t TFakePlatform::MaxComponentLength(const std::string& fullPath) {
    Log("MaxComponentLength(" + fullPath + ")");
    return ComponentLimit;
}

bool TFakePlatform::WaitUnlessInterrupted(uint32_t milliseconds) {
    Log("WaitUnlessInterrupted(" + Dec(milliseconds) + ")");
    // The wait ends early when the interrupt arrives during it, as the
    // system would deliver it: through the handler WatchInterrupts gave.
    const uint64_t end = uint64_t{Clock} + milliseconds;
    if (end < InterruptAt) {
        SetClock(static_cast<uint32_t>(end));
        RunDueActions();
        return InterruptRequested();
    }
    SetClock(static_cast<uint32_t>(std::max<uint64_t>(Clock, InterruptAt)));
    RunDueActions();
    InterruptAt = UINT32_MAX;
    RaiseInterrupt(false);
    return InterruptRequested();
}

bool TFakePlatform::DirectoryExists(const std::string& path) {
    Log("DirectoryExists(" + path + ")");
    // Windows compares paths without regard to case and takes a trailing separator.
    return std::any_of(Directories.begin(), Directories.end(),
                       [&](const std::string& d) { return SamePath(d, path); });
}

}  // namespace pg::fake
