// Ending a run from outside (Ctrl+C, closing the console window, SIGINT,
// SIGTERM, SIGHUP) without leaving a half-written file behind. By default an
// interrupt removes the temporary files of the writes under way (the earlier
// file of each name stays whole, since only a finished write replaces it)
// and lets the process end as the system ends it. A caller that works in
// steps (one picture after another) can instead take the interrupt as a
// request: the current write finishes and the caller stops at its next
// boundary. A file being put in place (TReplaceUnderWay) is never left half
// replaced by an interrupt: the process ends once that is done.
//
// Logging off and shutting down are not among these: Windows sends those
// events to no console handler of a program that loads user32, as this one
// does, and then ends the process the way it ends any other.
#pragma once

#include <cstdint>
#include <string>

namespace pg {

// The exit code of a process that an interrupt ended: Windows's
// STATUS_CONTROL_C_EXIT, which a console program ended by Ctrl+C gets from
// the system. Under Wine a Linux parent sees its low byte, 58.
constexpr uint32_t InterruptedExitCode = 0xC000013A;

// Has the platform report interrupts to this service. Called once at start;
// it also reads how long the system waits for a closed console's process.
void WatchInterrupts();

// True once an interrupt came in while the process went on (a
// TDeferInterrupts was alive): the caller should stop at its next boundary.
bool InterruptRequested();

// Forgets an interrupt that was taken as a request, once the run that
// deferred it has stopped (and in tests, between two runs: also one that
// ended the process).
void ForgetInterrupt();

// How long an interrupt that ends the process waits at most for the work it
// lets finish first (a deferred write after a closed console, a replace under
// way): a second less than the system gives a closed console's process (the
// hung-application time-out), so that the files are removed before the system
// ends the process. Set by WatchInterrupts.
uint32_t InterruptWaitBudget();

// While one of these lives, an interrupt does not end the process; it only
// sets InterruptRequested. Closing the console window still ends it: the
// system allows a few seconds, which the current write is given first.
class TDeferInterrupts {
public:
    TDeferInterrupts();
    ~TDeferInterrupts();
    TDeferInterrupts(const TDeferInterrupts&) = delete;
    TDeferInterrupts& operator=(const TDeferInterrupts&) = delete;
};

// While one of these lives, a file is being put in place: the earlier file
// may be under another name for a moment. An interrupt that ends the process
// waits for it (at most InterruptWaitBudget) before it removes any file.
class TReplaceUnderWay {
public:
    TReplaceUnderWay();
    ~TReplaceUnderWay();
    // False when an interrupt is ending the process already: then no replace
    // may begin, since the process may end in its middle.
    bool Allowed() const;
    TReplaceUnderWay(const TReplaceUnderWay&) = delete;
    TReplaceUnderWay& operator=(const TReplaceUnderWay&) = delete;
};

// While one of these lives, a line of output is being written that a reader
// takes whole or not at all (a server's answer): an interrupt that ends the
// process waits for it (at most InterruptWaitBudget), as for a replace.
class TLineUnderWay {
public:
    TLineUnderWay();
    ~TLineUnderWay();
    // False when an interrupt is ending the process already: then no line
    // may begin, since the process may end in its middle.
    bool Allowed() const;
    TLineUnderWay(const TLineUnderWay&) = delete;
    TLineUnderWay& operator=(const TLineUnderWay&) = delete;
};

// While one of these lives, Ctrl+C and Ctrl+Break are taken and nothing is
// done: a server whose client owns its life through its standard input (a
// pipe, not a console) shares the client's console, and the keys reach every
// process of it; the client ends the server by closing its input. Closing
// the console still ends the process (the system ends it whatever a handler
// answers).
class TIgnoreInterrupts {
public:
    TIgnoreInterrupts();
    ~TIgnoreInterrupts();
    TIgnoreInterrupts(const TIgnoreInterrupts&) = delete;
    TIgnoreInterrupts& operator=(const TIgnoreInterrupts&) = delete;
};

// While one of these lives, an interrupt that ends the process removes the
// file of that name first (the safe writer's temporary file). A few can be
// registered at once, each of them as long as the longest path
// (kLongestPathBytes); a name beyond them is not removed.
class TRemoveOnInterrupt {
public:
    explicit TRemoveOnInterrupt(const std::string& fileName);
    ~TRemoveOnInterrupt();
    TRemoveOnInterrupt(const TRemoveOnInterrupt&) = delete;
    TRemoveOnInterrupt& operator=(const TRemoveOnInterrupt&) = delete;

private:
    int slot_ = -1;
};

// What the platform calls on an interrupt (see TPlatform::WatchInterrupts);
// also how the tests raise one. Returns true when the process goes on.
// final: the system ends the process after this whatever the answer
// (a closed console window).
bool HandleInterrupt(bool final);

}  // namespace pg
