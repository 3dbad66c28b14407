// Global operator new and delete over malloc, recording the largest request
// while tracking is on.
#include "alloc_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};
} // namespace

namespace d3dx_test {

void StartTrackingAllocations() {
    // The maximum is cleared before the flag goes up, so the reset cannot wipe a request already
    // recorded by this run.
    g_largest = 0;
    g_tracking = true;
}

std::size_t StopTrackingAllocations() {
    g_tracking = false;
    return g_largest;
}

} // namespace d3dx_test

void* operator new(std::size_t size) {
    if (g_tracking) {
        std::size_t seen = g_largest;
        // A failed exchange reloads seen with the current maximum, so the loop ends once this size
        // is stored or another thread has recorded one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // A zero-byte request must still yield a non-null pointer, which malloc(0) does not promise.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Going through the throwing form keeps these requests tracked too.
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
