// The REF backend's thread pool (see threads.h). Items are handed out through
// one atomic cursor, so workers that start late or finish early simply take
// fewer or more; Run returns as soon as every item is done, without waiting
// for workers that never got one.
#include "platform/d3d9/ref/threads.h"

#include <algorithm>
#include <cstdlib>

namespace d3d9::ref {

namespace {
// More workers than this never pay off for the image sizes the device draws.
constexpr int kMaxThreads = 64;
} // namespace

int ThreadCountFromEnvironment() {
    if (const char* text = std::getenv("BF_REF_THREADS"); text && *text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end && *end == '\0' && n >= 1)
            return static_cast<int>(std::min<long>(n, kMaxThreads));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

ThreadPool::ThreadPool(int threads) {
    threads = std::clamp(threads, 1, kMaxThreads);
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { WorkerLoop(i); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ThreadPool::Drain(std::uint32_t generation, const Job* job, int count, int worker) {
    const std::uint64_t tag = std::uint64_t{generation} << 32;
    for (;;) {
        std::uint64_t cursor = cursor_.load(std::memory_order_relaxed);
        int item;
        do {
            if ((cursor & ~0xFFFFFFFFull) != tag)
                return; // a later job
            item = static_cast<int>(cursor & 0xFFFFFFFFu);
            if (item >= count)
                return;
        } while (!cursor_.compare_exchange_weak(cursor, cursor + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed));
        (*job)(item, worker);
        if (completed_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
}

void ThreadPool::Run(int count, const std::function<void(int, int)>& fn) {
    if (count <= 0)
        return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            fn(i, 0);
        return;
    }
    std::uint32_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        job_ = &fn;
        count_ = count;
        completed_.store(0, std::memory_order_relaxed);
        cursor_.store(std::uint64_t{generation} << 32, std::memory_order_release);
    }
    // Only as many workers as there are items beyond the caller's first are
    // woken: a job of three tiles costs two wake-ups, not one per core.
    const int helpers = std::min<int>(count - 1, static_cast<int>(workers_.size()));
    if (helpers == static_cast<int>(workers_.size())) {
        wake_.notify_all();
    } else {
        for (int i = 0; i < helpers; ++i)
            wake_.notify_one();
    }
    Drain(generation, &fn, count, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return completed_.load(std::memory_order_acquire) == count; });
    job_ = nullptr;
}

void ThreadPool::WorkerLoop(int worker) {
    std::uint32_t seen = 0;
    for (;;) {
        const Job* job;
        int count;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && job_); });
            if (stop_)
                return;
            seen = generation_;
            job = job_;
            count = count_;
        }
        Drain(seen, job, count, worker);
    }
}

} // namespace d3d9::ref
