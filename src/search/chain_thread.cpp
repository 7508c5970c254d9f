#include "search/chain_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "common/thread_start.h"
#include "search/chain_batch.h"
#include "search/dispatch.h"
#include "search/record_chains.h"
#include "search/tuple_pool.h"

struct chain_queue {
    // The scan position and last list, and the record they belong to.
    struct hand_over {
        int64_t pos;
        tuple_list* last;
        int64_t chunk;
        const uint8_t* seq;
        int64_t len;
    };
    std::mutex lock;
    std::condition_variable queued;    // a hand-over is waiting
    std::condition_variable finished;  // a dispatch is done
    hand_over ring[chain_queue_depth];
    int64_t submitted = 0, done = 0;
    bool stop = false;  // once the search is over
    feature* f = nullptr;
    pthread_t thread{};
};

namespace {

void* chain_thread_main(void* arg)
{
    auto* q = static_cast<chain_queue*>(arg);
    feature* f = q->f;
    std::unique_lock<std::mutex> hold(q->lock);
    for (;;) {
        q->queued.wait(hold, [&] { return q->submitted > q->done || q->stop; });
        if (q->submitted == q->done)
            return nullptr;  // stopped, every hand-over dispatched
        const int64_t slot = q->done % chain_queue_depth;
        const chain_queue::hand_over h = q->ring[slot];
        hold.unlock();
        const uint64_t start = thread_cpu_ticks();
        f->chain_scan_pos = h.pos;
        f->chain_tl_last = h.last;
        f->chain_chunk = h.chunk;
        if (f->group != nullptr)
            TakeRecordHandOver(*f->group, slot, h.pos);
        DispatchChains(f->seq, f->seq_len, h.seq, h.len, false, f);
        HandBackReleased(f);
        add_ticks(f->time_align, thread_cpu_ticks() - start);
        hold.lock();
        q->done++;
        q->finished.notify_all();
    }
}

chain_queue* queue_of(feature* f)
{
    if (f->chains == nullptr) {
        auto* q = new (std::nothrow) chain_queue;
        if (q == nullptr)
            allocation_failed("chain queue", "HandOverChains");
        q->f = f;
        if (const int error = start_thread_with_stack(&q->thread, chain_thread_main, q); error != 0)
            thread_creation_failed(error);
        f->chains = q;
    }
    return f->chains;
}

// Queues a dispatch of the lists before `last` against position p, in the
// scanned record. Without `wait`, only when the queue has room: false if not.
bool queue_hand_over(feature* f, int64_t p, tuple_list* last, bool wait = true)
{
    chain_queue* q = queue_of(f);
    {
        std::unique_lock<std::mutex> hold(q->lock);
        const auto room = [&] { return q->submitted - q->done < chain_queue_depth; };
        if (!wait && !room())
            return false;
        q->finished.wait(hold, room);
        q->ring[q->submitted % chain_queue_depth] = {p, last, f->scan_chunk, f->scan_seq, f->scan_len};
        if (f->group != nullptr)
            RecordHandOver(*f->group, q->submitted % chain_queue_depth);
        q->submitted++;
        q->queued.notify_one();
    }
    ReclaimHandedBack(f);
    return true;
}

}  // namespace

void HandOverChains(feature* f, int64_t p)
{
    HandOverChainsAt(f, p, f->tl_last.load(std::memory_order_relaxed));
}

void HandOverChainsAt(feature* f, int64_t p, tuple_list* last)
{
    // Without a thread of its own (thread cap, or a record scanning beside the
    // feature's scan) the dispatch is done at once: the same work in the same order.
    if (!ChainThreadBeside() || f->chains_inline) {
        f->chain_scan_pos = p;
        f->chain_tl_last = last;
        f->chain_chunk = f->scan_chunk;
        if (f->group != nullptr)
            SnapshotRecordChains(*f->group, p);
        DispatchChains(f->seq, f->seq_len, f->scan_seq, f->scan_len, false, f);
        ReclaimReleased(f);
        return;
    }
    queue_hand_over(f, p, last);
}

bool TryHandOverChainsAt(feature* f, int64_t p, tuple_list* last)
{
    if (!ChainThreadBeside() || f->chains_inline) {
        HandOverChainsAt(f, p, last);
        return true;
    }
    return queue_hand_over(f, p, last, false);
}

bool RecordEndsHandedOver(const feature* f)
{
    return ChainThreadBeside() && !f->chains_inline && f->group == nullptr && rp.gp_hit_criterion != 1;
}

void HandOverRecordEnd(feature* f)
{
    tuple_list* mark = CreateTupleList(f);
    tuple_list* last = f->tl_last.load(std::memory_order_relaxed);
    last->next.store(mark, std::memory_order_release);
    f->tl_last.store(mark, std::memory_order_release);
    // Past every tuple end of the record, so that every list counts as closed.
    queue_hand_over(f, INT64_MAX / 4, mark);
}

void WaitForChains(feature* f)
{
    if (f->chains != nullptr) {
        chain_queue* q = f->chains;
        std::unique_lock<std::mutex> hold(q->lock);
        q->finished.wait(hold, [&] { return q->submitted == q->done; });
    }
    ReclaimReleased(f);
}

void StopChainThread(feature* f)
{
    chain_queue* q = f->chains;
    if (q == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->stop = true;
        q->queued.notify_one();
    }
    pthread_join(q->thread, nullptr);
    delete q;
    f->chains = nullptr;
}
