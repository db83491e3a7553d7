#include "platform/Cancel.h"

#include <algorithm>

#include "platform/System.h"

namespace pg {

namespace {
// How soon a wait notices its token: short against a client's patience,
// long against the cost of waking up.
constexpr uint32_t kCancelSliceMilliseconds = 50;
thread_local const TCancelToken* t_current = nullptr;
}  // namespace

const TCancelToken* CurrentCancelToken() { return t_current; }

TCancelScope::TCancelScope(const TCancelToken* token) : previous_(t_current) { t_current = token; }
TCancelScope::~TCancelScope() { t_current = previous_; }

bool WaitUnlessCancelled(const TCancelToken* token, uint32_t milliseconds) {
    ThrowIfCancelled(token);
    if (token == nullptr) return Platform().WaitUnlessInterrupted(milliseconds);
    while (milliseconds > 0) {
        const uint32_t slice = std::min(milliseconds, kCancelSliceMilliseconds);
        if (Platform().WaitUnlessInterrupted(slice)) return true;
        milliseconds -= slice;
        ThrowIfCancelled(token);
    }
    return false;
}

}  // namespace pg
