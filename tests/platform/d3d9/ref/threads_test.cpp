// The REF backend's worker pool: every item of a job runs exactly once, what
// the items wrote is there when Run returns, a worker index is never in use
// on two threads at once (the backend keeps per-worker scratch state by it),
// back-to-back jobs of every size keep apart, and the worker count read from
// BF_REF_THREADS. Under the ThreadSanitizer build these also check that the
// pool orders the items' plain writes before Run's return.
#include "platform/d3d9/ref/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using d3d9::ref::ThreadCountFromEnvironment;
using d3d9::ref::ThreadPool;

// Many jobs in a row with counts below, at and far above the worker count:
// plain (non-atomic) counters per item, checked after each Run.
TEST(RefThreadPool, EveryItemRunsOnceAndItsWritesAreSeenWhenRunReturns) {
    ThreadPool pool(8);
    ASSERT_EQ(pool.Threads(), 8);
    const int counts[] = {0, 1, 2, 3, 7, 8, 9, 17, 64, 500};
    std::vector<int> hits;
    for (int round = 0; round < 200; ++round) {
        const int count = counts[round % std::size(counts)];
        hits.assign(static_cast<std::size_t>(count), 0);
        pool.Run(count, [&](int item, int) { ++hits[static_cast<std::size_t>(item)]; });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(hits[static_cast<std::size_t>(i)], 1)
                << "round " << round << ", item " << i << " of " << count;
    }
}

// Tiny jobs back to back, a short one after a long one, as a frame's draws
// come: a worker still leaving one job must never take an item of it with
// the next job's function or count (which ran an item twice and left Run
// waiting for a count it had overshot).
TEST(RefThreadPool, BackToBackTinyJobsNeverRunAnItemTwice) {
    ThreadPool pool(12);
    const int counts[] = {2, 15, 3, 40, 2, 2, 11};
    std::vector<std::atomic<int>> hits(64);
    for (int round = 0; round < 30000; ++round) {
        const int count = counts[round % std::size(counts)];
        for (int i = 0; i < count; ++i)
            hits[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
        pool.Run(count, [&](int item, int) { hits[static_cast<std::size_t>(item)].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1)
                << "round " << round << ", item " << i << " of " << count;
    }
}

// Wakes ahead of jobs, some while the workers sleep and some while they
// spin, and some never followed by a job before the next Wake: the jobs
// after them still run every item exactly once, and the pool ends cleanly.
TEST(RefThreadPool, WakesBetweenJobsLeaveEveryItemRunOnce) {
    ThreadPool pool(10);
    const int counts[] = {1, 2, 9, 30};
    std::vector<std::atomic<int>> hits(64);
    for (int round = 0; round < 3000; ++round) {
        if (round % 97 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the workers fall asleep
        if (round % 3 != 2)
            pool.Wake();
        if (round % 5 == 4)
            pool.Wake();
        const int count = counts[round % std::size(counts)];
        for (int i = 0; i < count; ++i)
            hits[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
        pool.Run(count, [&](int item, int) { hits[static_cast<std::size_t>(item)].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << "round " << round << ", item " << i;
    }
    pool.Wake();
}

// Each worker index owns plain scratch data, as the backend's per-worker
// shader machines do; two threads inside one index at once would be caught
// by the flag (and by ThreadSanitizer on the scratch).
TEST(RefThreadPool, AWorkerIndexRunsOneItemAtATime) {
    ThreadPool pool(6);
    const int threads = pool.Threads();
    std::vector<std::atomic<int>> inside(static_cast<std::size_t>(threads));
    std::vector<std::vector<int>> scratch(static_cast<std::size_t>(threads));
    std::atomic<int> overlaps{0}, outOfRange{0};
    std::vector<std::atomic<int>> ran(1000);
    for (int round = 0; round < 20; ++round) {
        for (auto& r : ran)
            r.store(0);
        pool.Run(static_cast<int>(ran.size()), [&](int item, int worker) {
            if (worker < 0 || worker >= threads) {
                outOfRange.fetch_add(1);
                return;
            }
            const auto w = static_cast<std::size_t>(worker);
            if (inside[w].exchange(1) != 0)
                overlaps.fetch_add(1);
            scratch[w].push_back(item);
            if (scratch[w].size() > 64)
                scratch[w].clear();
            ran[static_cast<std::size_t>(item)].fetch_add(1);
            inside[w].store(0);
        });
        for (std::size_t i = 0; i < ran.size(); ++i)
            ASSERT_EQ(ran[i].load(), 1) << "round " << round << ", item " << i;
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(outOfRange.load(), 0);
}

// Enough items that the workers take part: more than the caller alone.
TEST(RefThreadPool, ItemsAreSpreadOverSeveralThreads) {
    ThreadPool pool(4);
    std::set<std::thread::id> seen;
    std::vector<std::thread::id> by(4000);
    // Each item spins a little so that no single thread can drain the job
    // before the others wake.
    for (int round = 0; round < 50 && seen.size() < 2; ++round) {
        pool.Run(static_cast<int>(by.size()), [&](int item, int) {
            volatile int sink = 0;
            for (int k = 0; k < 2000; ++k)
                sink = sink + k;
            by[static_cast<std::size_t>(item)] = std::this_thread::get_id();
        });
        seen.insert(by.begin(), by.end());
    }
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 4u);
}

TEST(RefThreadPool, OneThreadRunsEverythingOnTheCallerAsWorkerZero) {
    ThreadPool pool(1);
    EXPECT_EQ(pool.Threads(), 1);
    const std::thread::id caller = std::this_thread::get_id();
    int calls = 0, strangers = 0;
    pool.Run(50, [&](int item, int worker) {
        if (worker != 0 || std::this_thread::get_id() != caller || item != calls)
            ++strangers;
        ++calls;
    });
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(strangers, 0);
}

TEST(RefThreadPool, WorkerCountIsClampedToOneAndSixtyFour) {
    EXPECT_EQ(ThreadPool(0).Threads(), 1);
    EXPECT_EQ(ThreadPool(-3).Threads(), 1);
    EXPECT_EQ(ThreadPool(1000).Threads(), 64);
}

// Sets BF_REF_THREADS for one test and puts the previous value back.
class ThreadsVariable {
  public:
    ThreadsVariable() {
        if (const char* v = std::getenv("BF_REF_THREADS"))
            saved_ = v;
    }
    ~ThreadsVariable() {
        if (saved_)
            setenv("BF_REF_THREADS", saved_->c_str(), 1);
        else
            unsetenv("BF_REF_THREADS");
    }
    void Set(const char* value) { setenv("BF_REF_THREADS", value, 1); }
    void Unset() { unsetenv("BF_REF_THREADS"); }

  private:
    std::optional<std::string> saved_;
};

TEST(RefThreadCount, ComesFromTheVariableWhenItIsAPositiveNumber) {
    ThreadsVariable var;
    var.Unset();
    const int machine = ThreadCountFromEnvironment();
    EXPECT_GE(machine, 1);
    EXPECT_LE(machine, 64);
    var.Set("3");
    EXPECT_EQ(ThreadCountFromEnvironment(), 3);
    var.Set("1");
    EXPECT_EQ(ThreadCountFromEnvironment(), 1);
    var.Set("500");
    EXPECT_EQ(ThreadCountFromEnvironment(), 64);
    for (const char* bad : {"", "0", "-2", "4x", "x4", " "}) {
        var.Set(bad);
        EXPECT_EQ(ThreadCountFromEnvironment(), machine) << "BF_REF_THREADS=\"" << bad << "\"";
    }
}

} // namespace
