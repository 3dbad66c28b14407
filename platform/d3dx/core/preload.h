// Loads started ahead of the call that needs them (internal). A loader's
// device-independent part (reading, decoding, parsing, compiling) runs on a
// worker thread from the moment the program names the file; the
// loader call later takes the finished work instead of doing it, provided
// the file is still the one that was read (same size and modification
// time). A job never reports anything: what it found, failures included,
// is reported by the loader call that takes it, exactly as that call
// reports it without a preload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace d3dx::preload {

// What identifies a file's contents cheaply: size and modification time.
struct Stamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const std::string& path);

// One preloaded file. Run() is called once: on the worker thread, or on the
// thread that takes the job when the worker had not reached it yet.
class Job {
  public:
    explicit Job(std::string path) : path_(std::move(path)) {}
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const std::string& Path() const { return path_; }
    // The stamp taken just before the file was read.
    const Stamp& ReadStamp() const { return stamp_; }
    // Takes the stamp, then runs.
    void Execute();

  protected:
    virtual void Run() = 0;

  private:
    std::string path_;
    Stamp stamp_;
};

// Queues the job for the worker thread under `key` (the loader's kind and the
// path). A key already waiting is left as it is. Without a thread to spare
// the job runs when it is taken.
void Start(const std::string& key, std::shared_ptr<Job> job);

// The finished job under `key`, waited for (or run here when not begun) and
// removed; null when none was started or its file changed since it was read.
std::shared_ptr<Job> Take(const std::string& key);

// Waits for every job not taken and drops it.
void DropAll();

} // namespace d3dx::preload
