// Records the largest single allocation made through operator new while
// tracking is on (alloc_tracker.cpp replaces the global operator new).
#pragma once

#include <cstddef>

namespace d3dx_test {

void StartTrackingAllocations();
// Stops tracking and returns the largest allocation seen, in bytes.
std::size_t StopTrackingAllocations();

} // namespace d3dx_test
