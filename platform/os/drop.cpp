// Files dropped on a window: the drops behind HDROP handles, and the queries
// on them. A drop lives until DragFinish; at most kMaxWaitingDrops unfinished
// ones are kept (a program that never finishes its drops does not grow).
#include "platform/os/state.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// Handles are numbers counted up from 1, never reused, so a handle of a
// freed drop cannot name a later one.
struct Drop {
    std::uintptr_t id;
    std::vector<std::wstring> paths;
};

constexpr size_t kMaxWaitingDrops = 16;

std::mutex g_dropMutex;
std::deque<std::unique_ptr<Drop>> g_drops; // oldest first
std::uintptr_t g_lastId = 0;

HDROP HandleOf(const Drop* d) {
    return reinterpret_cast<HDROP>(d->id);
}

// The live drop behind a handle, or null. Called with g_dropMutex held.
const Drop* Find(HDROP handle) {
    for (const auto& d : g_drops)
        if (HandleOf(d.get()) == handle)
            return d.get();
    return nullptr;
}

} // namespace

namespace os {
HDROP CreateDrop(std::vector<std::wstring> paths) {
    std::lock_guard lock(g_dropMutex);
    auto drop = std::make_unique<Drop>();
    drop->id = ++g_lastId;
    drop->paths = std::move(paths);
    const HDROP handle = HandleOf(drop.get());
    g_drops.push_back(std::move(drop));
    while (g_drops.size() > kMaxWaitingDrops)
        g_drops.pop_front();
    return handle;
}
} // namespace os

UINT DragQueryFileW(HDROP handle, UINT iFile, LPWSTR buffer, UINT cch) {
    std::lock_guard lock(g_dropMutex);
    const Drop* drop = Find(handle);
    if (!drop)
        return 0;
    if (iFile == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->paths.size());
    if (iFile >= drop->paths.size())
        return 0;
    const std::wstring& path = drop->paths[iFile];
    if (!buffer)
        return static_cast<UINT>(path.size());
    if (cch == 0)
        return 0;
    const size_t n = std::min<size_t>(path.size(), cch - 1);
    std::copy_n(path.begin(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP handle) {
    std::lock_guard lock(g_dropMutex);
    std::erase_if(g_drops, [handle](const std::unique_ptr<Drop>& d) { return HandleOf(d.get()) == handle; });
}
