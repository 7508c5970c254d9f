#include "common/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "common/thread_clock.h"
#include "common/thread_start.h"

namespace {

struct pool {
    std::mutex lock;
    std::condition_variable work;  // a task was queued
    std::condition_variable done;  // a task was finished
    std::deque<pool_task*> queue, background;
    int64_t workers = 0;  // at most this many tasks run at once
    std::vector<pthread_t> threads;  // started, at most `workers`: thread k waits while k < workers
    int64_t active = 0;
};

// Never freed: the workers wait on it until the process ends.
pool& the_pool()
{
    static pool* p = new pool;
    return *p;
}

void* worker_main(void* arg)
{
    const auto k = reinterpret_cast<intptr_t>(arg);
    pool& p = the_pool();
    std::unique_lock<std::mutex> hold(p.lock);
    for (;;) {
        p.work.wait(hold, [&] {
            return k >= p.workers || ((!p.queue.empty() || !p.background.empty()) && p.active < p.workers);
        });
        if (k >= p.workers)
            return nullptr;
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
    while (static_cast<int64_t>(p.threads.size()) < p.workers) {
        pthread_t thread;
        const auto k = static_cast<intptr_t>(p.threads.size());
        if (start_thread_with_stack(&thread, worker_main, reinterpret_cast<void*>(k)) != 0) {
            p.workers = k;
            return;
        }
        p.threads.push_back(thread);
    }
}

}  // namespace

void SetPoolWorkers(int64_t workers)
{
    pool& p = the_pool();
    std::vector<pthread_t> leaving;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.workers = std::max<int64_t>(workers, 0);
        if (static_cast<int64_t>(p.threads.size()) > p.workers) {
            leaving.assign(p.threads.begin() + p.workers, p.threads.end());
            p.threads.resize(static_cast<size_t>(p.workers));
        }
        p.work.notify_all();
    }
    // Ended before the next phase starts threads of its own, so that the
    // threads alive stay within the cap.
    for (pthread_t thread : leaving)
        pthread_join(thread, nullptr);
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
