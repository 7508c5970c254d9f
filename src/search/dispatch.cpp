#include "search/dispatch.h"

#include <algorithm>
#include <atomic>

#include "common/run_parameters.h"
#include "search/chain.h"
#include "search/chain_batch.h"
#include "search/list_prefetch.h"
#include "search/record_chains.h"
#include "search/tuple_pool.h"

namespace {

// After this many lists that are still open, the rest are newer still: the
// pass ends and leaves them to the next one.
constexpr int open_lists_per_pass = 5;

// The number of tuples of the list when they all end before `bound`, else -1.
int64_t tuples_ending_before(const tuple_list* list, int64_t bound)
{
    int64_t n = 0;
    for (const tuple* t = list->tuples; t != nullptr; t = next_of_open(t), ++n)
        if (t->end2.load(std::memory_order_relaxed) >= bound)
            return -1;
    return n;
}

int64_t tuples_of(const tuple_list* list)
{
    int64_t n = 0;
    for (const tuple* t = list->tuples; t != nullptr; t = t->next)
        ++n;
    return n;
}

// The dispatch with several workers: the lists it takes are unlinked into a
// batch first (in the same order and by the same rules), then processed.
void dispatch_batch(const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, bool final, feature* f)
{
    chain_batch& b = EmptyChainBatch(f);
    tuple_list* pred = f->tl_first;
    if (final) {
        for (tuple_list* list = pred->next.load(std::memory_order_acquire); list != nullptr;) {
            tuple_list* next = list->next.load(std::memory_order_acquire);
            if (list->tuples != nullptr)
                b.add(list, tuples_of(list));
            else
                ReleaseTupleList(f, list);
            list = next;
        }
        pred->next.store(nullptr, std::memory_order_release);
        f->tl_last.store(pred, std::memory_order_release);
    } else {
        tuple_list* const stop = f->chain_tl_last;
        const int64_t bound = f->chain_scan_pos - rp.rho_delta_window;
        int open = 0;
        for (tuple_list* list = pred == stop ? stop : pred->next.load(std::memory_order_acquire); list != stop;) {
            tuple_list* next = list->next.load(std::memory_order_acquire);
            if (next != stop && next != nullptr)
                __builtin_prefetch(next->next.load(std::memory_order_relaxed));
            int64_t n;
            if (list->tuples == nullptr) {
                // The empty list a record's end left: before `stop`, never the last one.
                pred->next.store(next, std::memory_order_release);
                ReleaseTupleList(f, list);
            } else if ((n = tuples_ending_before(list, bound)) >= 0) {
                // A list before `stop` is never the last one: tl_last stays.
                pred->next.store(next, std::memory_order_release);
                b.add(list, n);
            } else {
                if (++open == open_lists_per_pass)
                    break;
                pred = list;
            }
            list = next;
        }
    }
    ProcessChainBatch(b, S1, L1, S2, L2, f);
}

}  // namespace

void DispatchChains(const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, bool final, feature* f)
{
    if (f->group != nullptr) {
        DispatchRecordChains(f, S2, L2, final);
        return;
    }
    if (ChainWorkers() > 1) {
        dispatch_batch(S1, L1, S2, L2, final, f);
        return;
    }
    tuple_list* pred = f->tl_first;
    const list_prefetch ahead{S1, L1, S2, L2, f->diag_offset, final ? nullptr : f->chain_tl_last};
    if (final) {
        for (tuple_list* list = pred->next.load(std::memory_order_acquire); list != nullptr;) {
            tuple_list* next = list->next.load(std::memory_order_acquire);
            ahead(next);
            if (list->tuples != nullptr)
                ProcessChain(list, S1, L1, S2, L2, f);
            RemoveTupleList(f, list, pred);
            list = next;
        }
        return;
    }

    tuple_list* const stop = f->chain_tl_last;
    const int64_t bound = f->chain_scan_pos - rp.rho_delta_window;
    if (stop == pred)
        return;
    int open = 0;
    for (tuple_list* list = pred->next.load(std::memory_order_acquire); list != stop;) {
        tuple_list* next = list->next.load(std::memory_order_acquire);
        ahead(next);
        if (list->tuples == nullptr) {
            // The empty list a record's end left: before `stop`, never the last one.
            pred->next.store(next, std::memory_order_release);
            ReleaseTupleList(f, list);
        } else if (tuples_ending_before(list, bound) >= 0) {
            ProcessChain(list, S1, L1, S2, L2, f);
            // A list before `stop` is never the last one, so tl_last (which
            // the scan keeps writing) need not be read.
            pred->next.store(next, std::memory_order_release);
            ReleaseTupleList(f, list);
        } else {
            if (++open == open_lists_per_pass)
                return;
            pred = list;
        }
        list = next;
    }
}
