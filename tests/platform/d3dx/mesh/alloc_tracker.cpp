// Global operator new and delete over malloc, recording the largest request
// while tracking is on and the bytes held at every moment (by the usable
// size malloc reports, which glibc and the sanitizers' allocators both give).
#include "alloc_tracker.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};
// Updated by every new and delete here, tracking or not, so that freeing a block made before the
// start takes off just what that block once added.
std::atomic<long long> g_held{0};
std::atomic<long long> g_start{0};
std::atomic<long long> g_peak{0};

void Release(void* p) noexcept {
    // The usable size has to be read before the block is freed; a null pointer leaves the count as
    // it is.
    if (p)
        g_held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

namespace d3dx_test {

void StartTrackingAllocations() {
    g_largest = 0;
    g_start = g_held.load();
    // The peak starts at what is held now, and the flag goes up last, so a request that sees the
    // flag meets counters already reset.
    g_peak = g_start.load();
    g_tracking = true;
}

std::size_t StopTrackingAllocations() {
    g_tracking = false;
    return g_largest;
}

std::size_t PeakBytesSinceStart() {
    long long peak = g_peak - g_start;
    return peak > 0 ? std::size_t(peak) : 0;
}

} // namespace d3dx_test

void* operator new(std::size_t size) {
    if (g_tracking) {
        std::size_t seen = g_largest;
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has stored one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would be taken for exhausted memory below.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    long long held = g_held += static_cast<long long>(malloc_usable_size(p));
    if (g_tracking) {
        long long peak = g_peak;
        while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
        }
    }
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        // Going through the throwing form keeps the counting in one place.
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
