// Worker threads started once for the whole run and fed from one queue, so
// that work split across processors never waits for a thread to start.
//
// A task is owned by whoever submits it. A worker takes tasks in submission
// order, every background task after all others; the submitter may take back
// a task no worker has begun (pool_claim) and run it itself, so a submitter
// that waits never depends on a worker being free, and nothing deadlocks when
// every worker is busy or when there is none (one processor). A task's processor time is measured on the worker
// that ran it (thread_clock.h ticks); a claimed task runs on the submitter's clock.
#pragma once

#include <cstdint>

struct pool_task {
    void (*run)(pool_task*) = nullptr;
    int state = 0;       // 0 queued, 1 taken, 2 done (under the pool's lock)
    uint64_t ticks = 0;  // processor time, when a worker ran it
    // Long work that others wait for less urgently (a range of a scan): the
    // short parts that a thread waits on at once go first.
    bool background = false;
};

// The number of tasks that run at once on workers (0 by default: every task is
// claimed and run by its submitter). It may change between phases of the run,
// when no task is queued or running: workers start with the first task after
// it, and those beyond a lower number end before it returns.
void SetPoolWorkers(int64_t workers);
int64_t PoolWorkers();

void pool_submit(pool_task* task);
// True when the task was still queued: it is now the caller's to run.
bool pool_claim(pool_task* task);
// Returns once a worker has run the task.
void pool_wait(pool_task* task);
// Whether a worker has run the task (it is then the submitter's again).
bool pool_done(pool_task* task);
