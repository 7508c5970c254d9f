// Work split into parts that threads do side by side: part 0 on the calling
// thread, the others on threads of their own (or, when a thread cannot be
// started, on the calling thread in their turn). `finish` then runs for every
// part, in order, on the calling thread, once that part is done: what the
// parts produced can be taken in order whatever the threads' timing.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "common/thread_start.h"

template <class Part, class Work>
struct part_thread {
    Part* part = nullptr;
    Work* work = nullptr;
    pthread_t thread{};
    bool started = false;
};

template <class Part, class Work>
void* part_thread_main(void* arg)
{
    auto* t = static_cast<part_thread<Part, Work>*>(arg);
    (*t->work)(*t->part);
    return nullptr;
}

template <class Part, class Work, class Finish>
void run_parts(Part* parts, int64_t n, Work work, Finish finish)
{
    std::vector<part_thread<Part, Work>> threads(static_cast<size_t>(n));
    for (int64_t k = 1; k < n; ++k) {
        part_thread<Part, Work>& t = threads[static_cast<size_t>(k)];
        t.part = &parts[k];
        t.work = &work;
        t.started = start_thread_with_stack(&t.thread, part_thread_main<Part, Work>, &t) == 0;
    }
    if (n > 0) {
        work(parts[0]);
        finish(parts[0]);
    }
    for (int64_t k = 1; k < n; ++k) {
        part_thread<Part, Work>& t = threads[static_cast<size_t>(k)];
        if (t.started)
            pthread_join(t.thread, nullptr);
        else
            work(parts[k]);
        finish(parts[k]);
    }
}
