// The preload registry: one worker thread per file, joined when its result
// is taken or dropped.
#include "platform/d3dx/core/preload.h"
#include "platform/d3dx/d3dx9core.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace d3dx::preload {
namespace {

struct Entry {
    std::shared_ptr<Job> job;
    std::thread worker;
};

class Registry {
  public:
    ~Registry() { DropAll(); }

    void Start(const std::string& key, std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex_);
        if (entries_.count(key))
            return;
        Entry entry;
        entry.job = job;
        try {
            entry.worker = std::thread([job] { job->RunOnWorker(); });
        } catch (const std::system_error&) {
            return; // no thread: the loader reads the file itself
        }
        entries_.emplace(key, std::move(entry));
    }

    std::shared_ptr<Job> Take(const std::string& key) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(key);
            if (it == entries_.end())
                return nullptr;
            entry = std::move(it->second);
            entries_.erase(it);
        }
        entry.worker.join();
        return entry.job;
    }

    void DropAll() {
        std::map<std::string, Entry> entries;
        {
            std::lock_guard lock(mutex_);
            entries.swap(entries_);
        }
        for (auto& [key, entry] : entries)
            entry.worker.join();
    }

  private:
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

Stamp StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return {true, static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void Job::RunOnWorker() {
    stamp_ = StampOf(path_);
    Run();
}

void Start(const std::string& key, std::shared_ptr<Job> job) {
    if (job)
        TheRegistry().Start(key, std::move(job));
}

std::shared_ptr<Job> Take(const std::string& key) {
    std::shared_ptr<Job> job = TheRegistry().Take(key);
    // A file written since it was read: the loader reads it again.
    if (job && !(job->ReadStamp().exists && job->ReadStamp() == StampOf(job->Path())))
        return nullptr;
    return job;
}

void DropAll() {
    TheRegistry().DropAll();
}

} // namespace d3dx::preload

void d3dx::DropPreloads() {
    preload::DropAll();
}
