/*
 * Passes the tuple lists that a scan has chained for each record of a group to DispatchChains. A
 * dispatch that is not final relies on each record's snapshot of scan position and last list, set
 * directly or through a hand-over slot; a final one looks at the live chain instead. Records
 * without lists are skipped. The others run in order on f's work areas, or side by side on the
 * group's dispatchers, features that lend their pool, buffer, helpers and batch.
 */
#include "search/record_chains.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "common/checked_alloc.h"
#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/thread_clock.h"
#include "search/chain_batch.h"
#include "search/dispatch.h"
#include "search/tuple_pool.h"

namespace {

feature* new_dispatcher()
{
    feature* d = new (std::nothrow) feature;
    if (d == nullptr)
        allocation_failed("feature", "DispatchChains");
    d->buffer01 = zeroed_work_area(buffer01_cells + 1, "feature->buffer01", "initialise_aligment");
    d->pool = CreateTuplePool();
    return d;
}

// Record r's dispatch on the work areas of `on`; r's releases go to on's pool.
void dispatch_on(feature* on, feature* r, const uint8_t* S2, int64_t L2, bool final)
{
    tuple_pool* const pool = r->pool;
    int64_t* const buffer = r->buffer01;
    r->pool = on->pool;
    r->buffer01 = on->buffer01;
    r->helpers = on->helpers;
    r->batch = on->batch;
    r->chain_chunk = r->scan_chunk;
    DispatchChains(r->seq, r->seq_len, S2, L2, final, r);
    // Copied back so that the next record on these work areas starts from whatever helpers and
    // batch DispatchChains left in r.
    on->helpers = r->helpers;
    on->batch = r->batch;
    r->pool = pool;
    r->buffer01 = buffer;
}

}  // namespace

void SnapshotRecordChains(record_group& g, int64_t p)
{
    for (feature* r : g.records) {
        r->chain_scan_pos = p;
        r->chain_tl_last = r->tl_last.load(std::memory_order_relaxed);
    }
}

void RecordHandOver(record_group& g, int64_t slot)
{
    const size_t n = g.records.size();
    // One flat array holds n pointers per slot: with 3 records, slot 2 covers entries 6 to 8.
    tuple_list** last = g.handed_last.data() + static_cast<size_t>(slot) * n;
    for (size_t k = 0; k < n; ++k)
        last[k] = g.records[k]->tl_last.load(std::memory_order_relaxed);
}

void TakeRecordHandOver(record_group& g, int64_t slot, int64_t p)
{
    const size_t n = g.records.size();
    tuple_list* const* last = g.handed_last.data() + static_cast<size_t>(slot) * n;
    for (size_t k = 0; k < n; ++k) {
        g.records[k]->chain_scan_pos = p;
        g.records[k]->chain_tl_last = last[k];
    }
}

void RefreshRecordThresholds(record_group& g)
{
    for (size_t k = 0; k < g.records.size(); ++k)
        g.single_hit_threshold[k] = g.records[k]->min_ungapped_score.load(std::memory_order_relaxed);
}

// The records are independent: with threads to spare they are dispatched side
// by side, each taking the next record with lists, on work areas of its own;
// each record is still dispatched whole by one thread, so what it finds is the
// same.
void DispatchRecordChains(feature* f, const uint8_t* S2, int64_t L2, bool final)
{
    record_group& g = *f->group;
    g.pending.clear();
    for (feature* r : g.records) {
        // The chain's head is an empty list, so a record has work only if something follows it.
        // The acquire load pairs with the release store in append_list.
        const bool empty = final ? r->tl_first->next.load(std::memory_order_acquire) == nullptr
                                 : r->chain_tl_last == r->tl_first;
        if (!empty)
            g.pending.push_back(r);
    }
    const int64_t threads = std::min<int64_t>(ChainWorkers(), static_cast<int64_t>(g.pending.size()));
    if (threads <= 1) {
        for (feature* r : g.pending)
            dispatch_on(f, r, S2, L2, final);
        return;
    }
    // Dispatchers stay in the group for later calls, so only the shortfall is created: with 2 held
    // and 5 threads, 3 more. The vector must be full before run_parts gets its data pointer.
    while (static_cast<int64_t>(g.dispatchers.size()) < threads)
        g.dispatchers.push_back(new_dispatcher());
    std::atomic<size_t> next{0};
    const uint64_t ticks = run_parts(
        g.dispatchers.data(), threads,
        [&](feature* on) {
            SetBatchesAlone(true);
            // The atomic increment gives each index to one thread only, so no record is dispatched
            // twice.
            for (size_t k = next++; k < g.pending.size(); k = next++)
                dispatch_on(on, g.pending[k], S2, L2, final);
            SetBatchesAlone(false);
        },
        [&](feature* on) { TakeReleased(f, on); });
    add_ticks(f->time_align, ticks);
}
