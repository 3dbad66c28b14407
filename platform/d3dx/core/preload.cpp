// The preload registry: the jobs run one after another, in the order they
// were started, on one worker thread (one more thread, not one per file: the
// main thread is busy making the window meanwhile and should keep its core
// and its address space to itself as far as possible). A job taken before
// the worker reached it runs on the taking thread instead.
#include "platform/d3dx/core/preload.h"
#include "platform/d3dx/d3dx9core.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace d3dx::preload {
namespace {

class Registry {
  public:
    ~Registry() { DropAll(); }

    void Start(const std::string& key, std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex_);
        if (entries_.count(key))
            return;
        entries_.emplace(key, Entry{std::move(job), State::Queued});
        queue_.push_back(key);
        if (!worker_.joinable()) {
            stop_ = false;
            try {
                worker_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                // No thread: each job runs when it is taken.
            }
        }
        ready_.notify_all();
    }

    std::shared_ptr<Job> Take(const std::string& key) {
        std::unique_lock lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end())
            return nullptr;
        std::shared_ptr<Job> job = it->second.job;
        if (it->second.state == State::Queued) {
            // Not reached yet: done here, rather than after the jobs before it.
            entries_.erase(it);
            lock.unlock();
            job->Execute();
            return job;
        }
        done_.wait(lock, [&] { return it->second.state == State::Done; });
        entries_.erase(it);
        return job;
    }

    void DropAll() {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            queue_.clear();
            worker.swap(worker_);
            ready_.notify_all();
        }
        if (worker.joinable())
            worker.join();
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    enum class State { Queued, Running, Done };
    struct Entry {
        std::shared_ptr<Job> job;
        State state;
    };

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            const std::string key = queue_.front();
            queue_.pop_front();
            auto it = entries_.find(key);
            if (it == entries_.end() || it->second.state != State::Queued)
                continue; // taken before it was reached
            it->second.state = State::Running;
            std::shared_ptr<Job> job = it->second.job;
            lock.unlock();
            job->Execute();
            lock.lock();
            // The entry stays where it is until taken: only Take erases a running one.
            entries_.find(key)->second.state = State::Done;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::deque<std::string> queue_;
    std::map<std::string, Entry> entries_;
    std::thread worker_;
    bool stop_ = false;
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

void Job::Execute() {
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
