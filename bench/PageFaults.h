// The page faults of the benchmark process so far (minor faults: pages the
// kernel had to provide, as getrusage counts them for every thread). A whole
// copy of a 1920x1080 picture into fresh memory costs about 1,500 of them
// at 24 bits and 2,000 at 32, so a copy that comes back shows in the counter.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace pg::bench {

inline int64_t MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t{usage.ru_minflt};
}

}  // namespace pg::bench
