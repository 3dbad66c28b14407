// Watching one file for saved changes, for tools that pick up edits while
// they run. inotify watches the file's folder, so both kinds of save are
// seen: writing the file in place (a close after writing) and writing another
// file and renaming it over this one (as many editors do). Where inotify
// cannot be had (no instance left, the folder gone), the file's identity
// (device, inode, size, modification time) is compared instead, at most every
// kPollInterval. Never blocks; not thread-safe (one owner thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace os {

class FileWatch {
  public:
    // How often the polling fallback looks at the file.
    static constexpr std::chrono::milliseconds kPollInterval{200};

    // `path` names the file; it need not exist yet. forcePolling leaves
    // inotify out (for tests of the fallback).
    explicit FileWatch(const std::string& path, bool forcePolling = false);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True once for all the saves since the last call (or since the watch
    // began). A file removed and not yet replaced is no change.
    bool Changed();

    const std::string& Path() const { return path_; }
    bool UsesInotify() const { return fd_ >= 0; }

  private:
    struct Identity {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity Read(const std::string& path);
    bool DrainEvents(); // inotify: true when an event names the file
    void StopInotify();

    std::string path_;
    std::string folder_;
    std::string name_;
    int fd_ = -1;
    int wd_ = -1;
    Identity last_;
    std::chrono::steady_clock::time_point nextPoll_{};
};

} // namespace os
