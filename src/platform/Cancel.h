// Work that a caller may no longer want: a server's client cancels a call it
// has given up on, a person closes the selection. The caller keeps a token
// and sets it from any thread; the work checks it wherever it may wait (the
// settle wait, the fitting loop, the bounded waits on other programs, a
// selection) and stops there by raising ECancelled, which the caller that
// cancelled expects and answers with nothing.
//
//   TCancelToken token;                       // one per call
//   options.Cancel = &token;                  // the work reads it
//   ...                                       // another thread: token.Cancel();
//   WaitUnlessCancelled(options.Cancel, 200); // throws ECancelled once set
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Exception.h"

namespace pg {

class TCancelToken {
public:
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

// Raised where cancelled work stops. Not an error of the work: whoever
// cancelled it answers nothing for it.
PG_DECLARE_EXCEPTION(ECancelled, Exception);

// The token of the call the current thread works for, set by a server's
// worker around each call: what is started on the call's behalf (a request,
// pixgrab/Request.h) takes it. Null on a thread that works for no call.
const TCancelToken* CurrentCancelToken();

// Makes token the current thread's CurrentCancelToken while it lives.
class TCancelScope {
public:
    explicit TCancelScope(const TCancelToken* token);
    ~TCancelScope();
    TCancelScope(const TCancelScope&) = delete;
    TCancelScope& operator=(const TCancelScope&) = delete;

private:
    const TCancelToken* previous_;
};

// Raises ECancelled when token (which may be null: never cancelled) is set.
inline void ThrowIfCancelled(const TCancelToken* token) {
    if (token != nullptr && token->Cancelled()) throw ECancelled("The call was cancelled");
}

// Waits up to milliseconds in short slices, raising ECancelled as soon as the
// token is set; returns whether an interrupt (Ctrl+C, Interrupt.h) ended the
// wait early, as TPlatform::WaitUnlessInterrupted does.
bool WaitUnlessCancelled(const TCancelToken* token, uint32_t milliseconds);

}  // namespace pg
