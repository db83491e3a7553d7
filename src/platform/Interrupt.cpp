#include "Interrupt.h"

#include <atomic>
#include <cstring>

#include "PathLimits.h"
#include "System.h"

namespace pg {

namespace {

// The handler may run inside a signal handler or on a thread of its own, at
// any moment: it touches only lock-free atomics and names copied into fixed
// slots, never memory that a destructor might free under it.
std::atomic<bool> g_requested{false};
std::atomic<int> g_deferring{0};
std::atomic<int> g_replacing{0};
std::atomic<int> g_ignoring{0};
std::atomic<bool> g_ending{false};  // the handler is about to remove the files and end the process
std::atomic<uint32_t> g_waitBudget{4000};

constexpr int kSlots = 4;
// Room for the longest path a file call takes, so that every temporary file
// the writer can make is one the handler can remove.
constexpr size_t kNameRoom = kLongestPathBytes;
enum : int { kFree = 0, kFilling = 1, kSet = 2 };
struct TSlot {
    std::atomic<int> State{kFree};
    char Name[kNameRoom];
};
TSlot g_slots[kSlots];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the interrupt handler needs lock-free flags");

// What the files' removal and the process's end get of the system's time-out.
constexpr uint32_t kEndingMargin = 1000;

// Waits in small steps while the condition holds, at most what is left of
// the budget, and takes the time waited from it: the waits of one ending
// share one budget.
template <typename TCondition>
void WaitWhile(uint32_t& left, TCondition condition) {
    constexpr uint32_t kStep = 20;
    while (left > 0 && condition()) {
        const uint32_t step = left < kStep ? left : kStep;
        Platform().Sleep(step);
        left -= step;
    }
}

}  // namespace

void WatchInterrupts() {
    // Read here, not in the handler, which may run where no system call is safe.
    const uint32_t timeout = Platform().GetHungAppTimeout();
    g_waitBudget.store(timeout > 2 * kEndingMargin ? timeout - kEndingMargin : timeout / 2);
    Platform().WatchInterrupts(&HandleInterrupt);
}

uint32_t InterruptWaitBudget() { return g_waitBudget.load(); }

bool InterruptRequested() { return g_requested.load(); }

void ForgetInterrupt() {
    g_requested.store(false);
    g_ending.store(false);
}

TDeferInterrupts::TDeferInterrupts() { ++g_deferring; }
TDeferInterrupts::~TDeferInterrupts() { --g_deferring; }

TReplaceUnderWay::TReplaceUnderWay() { ++g_replacing; }
TReplaceUnderWay::~TReplaceUnderWay() { --g_replacing; }
// The count goes up before the flag is read, and the handler sets the flag
// before it reads the count: one of the two always sees the other.
bool TReplaceUnderWay::Allowed() const { return !g_ending.load(); }

// An answer line under way is waited for as a replace is: the same count.
TLineUnderWay::TLineUnderWay() { ++g_replacing; }
TLineUnderWay::~TLineUnderWay() { --g_replacing; }
bool TLineUnderWay::Allowed() const { return !g_ending.load(); }

TIgnoreInterrupts::TIgnoreInterrupts() { ++g_ignoring; }
TIgnoreInterrupts::~TIgnoreInterrupts() { --g_ignoring; }

TRemoveOnInterrupt::TRemoveOnInterrupt(const std::string& fileName) {
    if (fileName.size() >= kNameRoom) return;
    for (int k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!g_slots[k].State.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[k].Name, fileName.c_str(), fileName.size() + 1);
        g_slots[k].State.store(kSet);
        slot_ = k;
        return;
    }
}

TRemoveOnInterrupt::~TRemoveOnInterrupt() {
    if (slot_ >= 0) g_slots[slot_].State.store(kFree);
}

bool HandleInterrupt(bool final) {
    if (!final && g_ignoring.load() > 0) return true;
    g_requested.store(true);
    const bool deferred = g_deferring.load() > 0;
    if (deferred && !final) return true;
    // The process ends after this. A deferred write gets the time the system
    // allows a closed console, and a replace under way is let finish, so that
    // no earlier file is left under the backup name; none starts after that.
    // Both waits come out of the one time the system allows.
    uint32_t left = g_waitBudget.load();
    if (deferred) WaitWhile(left, [] { return g_deferring.load() > 0; });
    g_ending.store(true);
    WaitWhile(left, [] { return g_replacing.load() > 0; });
    for (TSlot& slot : g_slots) {
        if (slot.State.load() == kSet) Platform().RemoveFile(slot.Name);
    }
    return false;
}

}  // namespace pg
