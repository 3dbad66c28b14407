// The REF backend's timestamps: the steady clock in nanoseconds, read when the
// timestamp is written. Draws leave their pixels pending; WriteTimestamp
// finishes them first, and every other call returns only once its workers
// are done, so all work handed over before the timestamp has finished and its
// time is known at once.
#include "platform/d3d9/ref/ref_backend.h"

#include <chrono>

namespace d3d9::ref {

TimestampId RefBackend::CreateTimestamp() {
    const TimestampId id = nextId_++;
    timestamps_.emplace(id, 0);
    return id;
}

void RefBackend::DestroyTimestamp(TimestampId id) {
    timestamps_.erase(id);
}

void RefBackend::WriteTimestamp(TimestampId id) {
    Flush();
    auto it = timestamps_.find(id);
    if (it == timestamps_.end())
        return;
    using namespace std::chrono;
    it->second = static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

bool RefBackend::ReadTimestamp(TimestampId id, bool, std::uint64_t* ticks) {
    auto it = timestamps_.find(id);
    *ticks = it == timestamps_.end() ? 0 : it->second;
    return true;
}

std::uint64_t RefBackend::TimestampFrequency() const {
    return 1000000000u;
}

} // namespace d3d9::ref
