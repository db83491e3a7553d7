// The page faults of the benchmark process so far (minor faults: pages the
// kernel had to provide, as getrusage counts them for every thread). A whole
// copy of a 1920x1080 picture into fresh memory costs about 1,500 of them
// at 24 bits and 2,000 at 32, so a copy that comes back shows in the counter.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>

namespace pg::bench {

// glibc serves a large block freed and asked for again from memory it keeps,
// once it has raised its mapping threshold: the second encoding of a picture
// would then fault on nothing. A fixed threshold maps every large block
// afresh, as a process that takes one picture gets it, so each iteration
// counts the pages it really touches. (Include this header in one file of a
// benchmark program.)
inline const bool kFreshLargeBlocks = mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;

inline int64_t MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t{usage.ru_minflt};
}

}  // namespace pg::bench
