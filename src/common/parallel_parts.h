// Work split into parts that threads do side by side: part 0 on the calling
// thread, the others on the run's worker threads (thread_pool.h), or on the
// calling thread when it gets to a part no worker has begun. `finish` then runs
// for every part, in order, on the calling thread, once that part is done:
// what the parts produced can be taken in order whatever the threads' timing.
// Returns the processor time of the parts the workers ran (thread_clock.h
// ticks); the calling thread's share is on its own clock.
#pragma once

#include <cstdint>
#include <vector>

#include "common/thread_pool.h"

template <class Part, class Work>
struct part_task : pool_task {
    Part* part = nullptr;
    Work* work = nullptr;
};

template <class Part, class Work>
void run_part_task(pool_task* task)
{
    auto* t = static_cast<part_task<Part, Work>*>(task);
    (*t->work)(*t->part);
}

template <class Part, class Work, class Finish>
uint64_t run_parts(Part* parts, int64_t n, Work work, Finish finish)
{
    if (n <= 0)
        return 0;
    std::vector<part_task<Part, Work>> tasks(static_cast<size_t>(n));
    for (int64_t k = 1; k < n; ++k) {
        part_task<Part, Work>& t = tasks[static_cast<size_t>(k)];
        t.run = run_part_task<Part, Work>;
        t.part = &parts[k];
        t.work = &work;
        pool_submit(&t);
    }
    work(parts[0]);
    finish(parts[0]);
    // The parts no worker has begun are done here rather than waited for.
    std::vector<char> mine(static_cast<size_t>(n), 0);
    for (int64_t k = 1; k < n; ++k)
        if (pool_claim(&tasks[static_cast<size_t>(k)])) {
            mine[static_cast<size_t>(k)] = 1;
            work(parts[k]);
        }
    uint64_t ticks = 0;
    for (int64_t k = 1; k < n; ++k) {
        if (!mine[static_cast<size_t>(k)]) {
            pool_wait(&tasks[static_cast<size_t>(k)]);
            ticks += tasks[static_cast<size_t>(k)].ticks;
        }
        finish(parts[k]);
    }
    return ticks;
}
