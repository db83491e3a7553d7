// Phase marks for a timing build (configure with -DPIXGRAB_TIMING=ON): each
// PG_PHASE("what just ended") prints, on standard error, the milliseconds
// since the previous mark and since the first one. In every other build the
// marks compile to nothing.
#pragma once

#ifdef PIXGRAB_TIMING
#include <chrono>
#include <cstdio>

namespace pg::timing {

inline void Mark(const char* phase) {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    static Clock::time_point last = first;
    const Clock::time_point now = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::fprintf(stderr, "[phase] %-34s %8.2f ms %9.2f ms\n", phase, ms(now - last), ms(now - first));
    last = now;
}

}  // namespace pg::timing

#define PG_PHASE(phase) ::pg::timing::Mark(phase)
#else
#define PG_PHASE(phase) static_cast<void>(0)
#endif
