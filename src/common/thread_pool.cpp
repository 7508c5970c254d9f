#include "common/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "common/thread_clock.h"
#include "common/thread_start.h"

namespace {

struct pool {
    std::mutex lock;
    std::condition_variable work;  // a task was queued
    std::condition_variable done;  // a task was finished
    std::deque<pool_task*> queue, background;
    int64_t workers = 0;  // at most this many tasks run at once
    int64_t started = 0;  // threads started, never fewer than the most workers ever set
    int64_t active = 0;
};

// Never freed: the workers wait on it until the process ends.
pool& the_pool()
{
    static pool* p = new pool;
    return *p;
}

void* worker_main(void*)
{
    pool& p = the_pool();
    std::unique_lock<std::mutex> hold(p.lock);
    for (;;) {
        p.work.wait(hold, [&] { return (!p.queue.empty() || !p.background.empty()) && p.active < p.workers; });
        std::deque<pool_task*>& from = p.queue.empty() ? p.background : p.queue;
        pool_task* task = from.front();
        from.pop_front();
        task->state = 1;
        ++p.active;
        hold.unlock();
        const uint64_t start = thread_cpu_ticks();
        task->run(task);
        task->ticks = thread_cpu_ticks() - start;
        hold.lock();
        task->state = 2;
        --p.active;
        p.done.notify_all();
        if (!p.queue.empty() || !p.background.empty())
            p.work.notify_one();
    }
    return nullptr;
}

// Workers start with the first task; one that cannot be started is done
// without (its tasks are claimed by their submitters).
void start_workers(pool& p)
{
    for (; p.started < p.workers; ++p.started) {
        pthread_t thread;
        if (start_thread_with_stack(&thread, worker_main, nullptr) != 0) {
            p.workers = p.started;
            return;
        }
        pthread_detach(thread);
    }
}

}  // namespace

void SetPoolWorkers(int64_t workers)
{
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    p.workers = std::max<int64_t>(workers, 0);
    p.work.notify_all();
}

int64_t PoolWorkers()
{
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.workers;
}

void pool_submit(pool_task* task)
{
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    task->state = 0;
    task->ticks = 0;
    if (p.workers == 0)
        return;
    start_workers(p);
    (task->background ? p.background : p.queue).push_back(task);
    p.work.notify_one();
}

bool pool_claim(pool_task* task)
{
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    if (task->state != 0)
        return false;
    task->state = 1;
    std::deque<pool_task*>& in = task->background ? p.background : p.queue;
    if (auto at = std::find(in.begin(), in.end(), task); at != in.end())
        in.erase(at);
    return true;
}

void pool_wait(pool_task* task)
{
    pool& p = the_pool();
    std::unique_lock<std::mutex> hold(p.lock);
    p.done.wait(hold, [&] { return task->state == 2; });
}

bool pool_done(pool_task* task)
{
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return task->state == 2;
}
