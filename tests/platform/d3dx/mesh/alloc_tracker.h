// Records, while tracking is on, the largest single allocation made through
// operator new and the most bytes held at once above what was held when
// tracking started (alloc_tracker.cpp replaces the global operator new).
#pragma once

#include <cstddef>

namespace d3dx_test {

void StartTrackingAllocations();
// Stops tracking and returns the largest allocation seen, in bytes.
std::size_t StopTrackingAllocations();
// The most bytes held at once since the last StartTrackingAllocations(),
// above what was held then (usable sizes, as malloc reports them).
std::size_t PeakBytesSinceStart();

} // namespace d3dx_test
