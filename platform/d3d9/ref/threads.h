// The REF backend's worker threads: a small pool that runs the items of one
// job (tiles, vertex batches, rows) in parallel and returns when all are done.
// The calling thread works too, as worker 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9::ref {

class ThreadPool {
  public:
    // `threads` workers in all, the caller included (1: everything runs on the caller).
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls fn(item, worker) once for every item in 0..count-1, spread over the
    // workers (worker is 0..Threads()-1; each worker runs its items one at a
    // time); returns when every call has returned.
    void Run(int count, const std::function<void(int item, int worker)>& fn);

    // Wakes sleeping workers without work, ahead of a Run the caller knows is
    // coming: they spin for it as they do between jobs.
    void Wake();

  private:
    using Job = std::function<void(int, int)>;
    void WorkerLoop(int worker);
    // Takes items of job `generation` until none are left; false once the job has moved on.
    void Drain(std::uint32_t generation, const Job* job, int count, int worker);
    // Wakes more sleepers while job `generation` has items to spare.
    void WakeMore(std::uint32_t generation, int count);

    std::vector<std::thread> workers_;
    std::mutex mutex_; // for done_
    std::condition_variable done_;
    // The current job, announced by generation_ (written by Run only).
    std::atomic<const Job*> job_{nullptr};
    std::atomic<int> count_{0};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<int> sleepers_{0}; // workers waiting on generation_
    // Generation in the high half, next item in the low half: a worker still in
    // an old job cannot take an item of the next one.
    std::atomic<std::uint64_t> cursor_{0};
    std::atomic<int> completed_{0};
    std::atomic<bool> stop_{false};
};

// Worker count: BF_REF_THREADS when it is a number >= 1, else one per processor.
int ThreadCountFromEnvironment();

} // namespace d3d9::ref
