#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/parallel_parts.h"
#include "common/thread_pool.h"

namespace {

// Every part is done once and finished in order, whether the run's workers
// take the parts or the caller does; the processor time returned is the
// workers' share alone (none without workers).
void check_parts(int64_t n, bool slow_first)
{
    std::vector<int> parts(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        parts[static_cast<size_t>(k)] = static_cast<int>(k);
    std::vector<std::atomic<int>> done(static_cast<size_t>(n));
    std::vector<int> finished;
    run_parts(
        parts.data(), n,
        [&](int& part) {
            if (slow_first && part == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done[static_cast<size_t>(part)].fetch_add(1);
        },
        [&](int& part) {
            EXPECT_EQ(done[static_cast<size_t>(part)].load(), 1) << "part " << part << " finished before done";
            finished.push_back(part);
        });
    std::vector<int> in_order(parts);
    EXPECT_EQ(finished, in_order);
    for (auto& d : done)
        EXPECT_EQ(d.load(), 1);
}

}  // namespace

TEST(ParallelParts, WithoutWorkersTheCallerDoesEveryPart)
{
    if (PoolWorkers() != 0)
        GTEST_SKIP() << "workers were started by an earlier test of this process";
    for (int64_t n : {0, 1, 2, 7})
        check_parts(n, false);
    std::vector<int> parts(4);
    EXPECT_EQ(run_parts(parts.data(), 4, [](int&) {}, [](int&) {}), 0u);
}

TEST(ParallelParts, WorkersAndCallerShareThePartsAndFinishInOrder)
{
    SetPoolWorkers(3);
    // More parts than workers, and a slow first part: workers take some parts
    // while the caller is busy, the caller claims the rest.
    for (int64_t n : {2, 5, 40})
        for (bool slow : {false, true})
            check_parts(n, slow);
    // Nested splits (a part that splits its own work) cannot deadlock: the
    // parts no worker has begun are done by whoever waits for them.
    std::vector<int> outer(6);
    std::atomic<int> inner_done{0};
    run_parts(
        outer.data(), 6,
        [&](int&) {
            std::vector<int> inner(5);
            run_parts(inner.data(), 5, [&](int&) { inner_done.fetch_add(1); }, [](int&) {});
        },
        [](int&) {});
    EXPECT_EQ(inner_done.load(), 30);
}

TEST(ParallelParts, FewerWorkersAfterMoreLimitTheTasksRunAtOnce)
{
    // A phase may give the pool fewer workers than an earlier one started:
    // the threads stay, but only that many take tasks at once.
    SetPoolWorkers(6);
    check_parts(12, true);
    SetPoolWorkers(1);
    std::atomic<int> running{0}, most{0};
    std::vector<int> parts(16);
    run_parts(
        parts.data(), 16,
        [&](int& part) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(part == 0 ? 20 : 2));
            running.fetch_sub(1);
        },
        [](int&) {});
    // One worker and the caller.
    EXPECT_LE(most.load(), 2);
    SetPoolWorkers(0);
    check_parts(5, false);
    SetPoolWorkers(3);
}
