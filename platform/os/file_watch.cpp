// FileWatch: inotify on the file's folder, with a polling fallback.
#include "platform/os/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace os {

FileWatch::FileWatch(const std::string& path, bool forcePolling) {
    // Symbolic links resolved, so that a save through a link is seen where
    // it lands; a file that does not exist yet keeps its own name.
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec || resolved.empty())
        resolved = std::filesystem::absolute(path, ec);
    path_ = resolved.string();
    folder_ = resolved.parent_path().string();
    name_ = resolved.filename().string();
    last_ = Read(path_);
    nextPoll_ = std::chrono::steady_clock::now() + kPollInterval;
    if (forcePolling || folder_.empty() || name_.empty())
        return;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    wd_ =
        inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    if (wd_ < 0)
        StopInotify();
}

FileWatch::~FileWatch() {
    StopInotify();
}

void FileWatch::StopInotify() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    wd_ = -1;
}

FileWatch::Identity FileWatch::Read(const std::string& path) {
    Identity id;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}

bool FileWatch::DrainEvents() {
    bool named = false;
    bool folderGone = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break; // EAGAIN: nothing more queued
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(struct inotify_event);
            if (event.mask & IN_Q_OVERFLOW)
                named = true; // events were lost: look again
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                folderGone = true;
            // The name is NUL-padded to event.len.
            if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && event.len > 0 &&
                std::string_view(name, strnlen(name, event.len)) == name_)
                named = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event.len);
        }
    }
    if (folderGone) {
        // The folder was removed or moved away: only polling can follow a
        // file that appears at the path again.
        StopInotify();
        nextPoll_ = std::chrono::steady_clock::now();
    }
    return named;
}

bool FileWatch::Changed() {
    if (fd_ >= 0) {
        if (!DrainEvents())
            return fd_ < 0 ? Changed() : false;
        const Identity now = Read(path_);
        if (!now.exists)
            return false;
        last_ = now;
        return true;
    }
    const auto clock = std::chrono::steady_clock::now();
    if (clock < nextPoll_)
        return false;
    nextPoll_ = clock + kPollInterval;
    const Identity now = Read(path_);
    if (!now.exists || now == last_)
        return false;
    last_ = now;
    return true;
}

} // namespace os
