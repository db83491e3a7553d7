#include "Interrupt.h"

#include <atomic>
#include <cstring>

#include "System.h"

namespace pg {

namespace {

// The handler may run inside a signal handler or on a thread of its own, at
// any moment: it touches only lock-free atomics and names copied into fixed
// slots, never memory that a destructor might free under it.
std::atomic<bool> g_requested{false};
std::atomic<int> g_deferring{0};

constexpr int kSlots = 4;
constexpr size_t kNameRoom = 4096;
enum : int { kFree = 0, kFilling = 1, kSet = 2 };
struct TSlot {
    std::atomic<int> State{kFree};
    char Name[kNameRoom];
};
TSlot g_slots[kSlots];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the interrupt handler needs lock-free flags");

}  // namespace

void WatchInterrupts() { Platform().WatchInterrupts(&HandleInterrupt); }

bool InterruptRequested() { return g_requested.load(); }

void ForgetInterrupt() { g_requested.store(false); }

TDeferInterrupts::TDeferInterrupts() { ++g_deferring; }
TDeferInterrupts::~TDeferInterrupts() { --g_deferring; }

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
    g_requested.store(true);
    if (g_deferring.load() > 0) {
        if (!final) return true;
        // The system gives a closed console about five seconds: most of them
        // go to the write under way, polled in small steps.
        for (int waited = 0; waited < 4000 && g_deferring.load() > 0; waited += 20) Platform().Sleep(20);
    }
    for (TSlot& slot : g_slots) {
        if (slot.State.load() == kSet) Platform().RemoveFile(slot.Name);
    }
    return false;
}

}  // namespace pg
