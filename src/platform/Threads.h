// Threads of their own for a long-running caller (the server's reader,
// worker and writers) and the lock they share, with a condition to wait on.
// The backend makes them: the C++ library's on POSIX systems, the system's
// own on Windows, where MinGW's C++ library has no threads in its win32
// thread model (TPlatform::CreateThreadLock, TPlatform::StartThread).
//
//   auto lock = Platform().CreateThreadLock();
//   auto worker = Platform().StartThread([&] { TLockHeld held(*lock); while (!done) lock->Wait(kWaitForever); });
//   { TLockHeld held(*lock); done = true; lock->WakeAll(); }
//   worker->Join();
#pragma once

#include <cstdint>

namespace pg {

constexpr uint32_t kWaitForever = UINT32_MAX;

class TThreadLock {
public:
    virtual ~TThreadLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // With the lock held: lets it go, waits until WakeAll or until
    // milliseconds have passed (kWaitForever: no limit), and takes it again.
    // It may also come back for no reason: callers wait in a loop on what
    // they wait for.
    virtual void Wait(uint32_t milliseconds) = 0;
    // Wakes every thread waiting on this lock.
    virtual void WakeAll() = 0;
};

// The lock, held for the life of this object.
class TLockHeld {
public:
    explicit TLockHeld(TThreadLock& lock) : lock_(lock) { lock_.Lock(); }
    ~TLockHeld() { lock_.Unlock(); }
    TLockHeld(const TLockHeld&) = delete;
    TLockHeld& operator=(const TLockHeld&) = delete;

private:
    TThreadLock& lock_;
};

// A thread started by TPlatform::StartThread. Destroyed without Join, it
// runs on by itself until its task returns or the process ends.
class TThread {
public:
    virtual ~TThread() = default;
    // Waits until the task has returned.
    virtual void Join() = 0;
};

}  // namespace pg
