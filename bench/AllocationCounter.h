// Replaces the global operator new of a benchmark program so that it can
// report the working memory of an operation: the current and the peak number
// of bytes allocated. Include it in exactly one file of a benchmark program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
constexpr size_t kHeader = 16;

void* CountedAlloc(size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    const int64_t now = g_current += int64_t(size);
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}
void CountedFree(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    g_current -= int64_t(size);
    std::free(block);
}
}  // namespace

void* operator new(size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
