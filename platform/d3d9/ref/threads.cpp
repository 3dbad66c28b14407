// The REF backend's thread pool (see threads.h). Items are handed out through
// one atomic cursor, so workers that start late or finish early simply take
// fewer or more; Run returns as soon as every item is done, without waiting
// for workers that never got one.
//
// A frame is a few dozen jobs in quick succession, so between jobs workers
// spin for a short while before they sleep, and the caller spins before it
// waits: a job handed to spinning workers costs no system call. Workers that
// do sleep wait on the generation itself (a futex, no lock), so a job wakes
// them all in one call without making them queue on a mutex one after
// another; they are woken only when there are any, and only as many as the
// job has items to spare.
#include "platform/d3d9/ref/threads.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace d3d9::ref {

namespace {
// More workers than this never pay off for the image sizes the device draws.
constexpr int kMaxThreads = 64;
// Spin rounds before sleeping: some tens of microseconds, about the gap
// between two draws of a frame.
constexpr int kSpinRounds = 2000;
// Sleepers each waking thread wakes.
constexpr int kWakeFanOut = 2;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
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
    stop_.store(true, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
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
    // Only the caller publishes jobs, so the generation needs no lock. The
    // cursor moves to the new job first and the job's fields are released
    // after it: a late worker of the previous job that reads a new field
    // (acquire) then sees the new cursor too, so it can never take an item of
    // the old job with the new job's function or count. The generation that
    // announces the job comes last.
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    completed_.store(0, std::memory_order_relaxed);
    cursor_.store(std::uint64_t{generation} << 32, std::memory_order_relaxed);
    job_.store(&fn, std::memory_order_release);
    count_.store(count, std::memory_order_release);
    generation_.store(generation, std::memory_order_seq_cst);
    // A worker about to sleep counts itself first and then checks the
    // generation (both sequentially consistent), so either it sees this job
    // or this check sees it; the wait itself blocks only while the
    // generation is the one it saw. The caller wakes at most kWakeFanOut sleepers and each worker woken
    // wakes as many more while items are left (WakeMore): a wake is a system
    // call, and one thread making them all would start its own items late.
    if (const int sleeping = sleepers_.load(std::memory_order_seq_cst); sleeping > 0) {
        const int helpers = std::min({count - 1, sleeping, kWakeFanOut});
        for (int i = 0; i < helpers; ++i)
            generation_.notify_one();
    }
    Drain(generation, &fn, count, 0);
    for (int round = 0; round < kSpinRounds; ++round) {
        if (completed_.load(std::memory_order_acquire) == count)
            return;
        Pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return completed_.load(std::memory_order_acquire) == count; });
}

void ThreadPool::Wake() {
    if (workers_.empty())
        return;
    const int sleeping = sleepers_.load(std::memory_order_seq_cst);
    if (sleeping == 0)
        return;
    // A job without items, published as Run publishes one.
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    cursor_.store(std::uint64_t{generation} << 32, std::memory_order_relaxed);
    job_.store(nullptr, std::memory_order_release);
    count_.store(0, std::memory_order_release);
    generation_.store(generation, std::memory_order_seq_cst);
    for (int i = 0; i < std::min(sleeping, kWakeFanOut); ++i)
        generation_.notify_one();
}

void ThreadPool::WakeMore(std::uint32_t generation, int count) {
    for (int i = 0; i < kWakeFanOut; ++i) {
        if (sleepers_.load(std::memory_order_relaxed) == 0)
            return;
        const std::uint64_t cursor = cursor_.load(std::memory_order_relaxed);
        if ((cursor >> 32) != generation)
            return; // a later job
        if (count > 0 && static_cast<int>(cursor & 0xFFFFFFFFu) + 1 >= count)
            return; // no item to spare (a job of no items is a Wake: everyone)
        generation_.notify_one();
    }
}

void ThreadPool::WorkerLoop(int worker) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t generation = generation_.load(std::memory_order_acquire);
        for (int round = 0;
             generation == seen && round < kSpinRounds && !stop_.load(std::memory_order_relaxed); ++round) {
            Pause();
            generation = generation_.load(std::memory_order_acquire);
        }
        bool slept = false;
        if (generation == seen) {
            slept = true;
            // Counted before the generation is checked again inside wait,
            // so a job published meanwhile either is seen there or sees
            // this sleeper and wakes it (see Run).
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            while (generation_.load(std::memory_order_seq_cst) == seen)
                generation_.wait(seen, std::memory_order_seq_cst);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            generation = generation_.load(std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_relaxed))
            return;
        seen = generation;
        // A job published after `generation` may already be in these fields;
        // Drain then finds the cursor tagged with that later job and returns
        // (the fields are read before the cursor, see Run).
        const Job* job = job_.load(std::memory_order_acquire);
        const int count = count_.load(std::memory_order_acquire);
        if (slept)
            WakeMore(generation, count);
        Drain(generation, job, count, worker);
    }
}

} // namespace d3d9::ref
