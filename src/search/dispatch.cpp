#include "search/dispatch.h"

#include <atomic>

#include "driver/run_parameters.h"
#include "search/chain.h"
#include "search/tuple_pool.h"

namespace {

// After this many lists that are still open, the rest are newer still: the
// pass ends and leaves them to the next one.
constexpr int open_lists_per_pass = 5;

bool all_end_before(const tuple_list* list, int64_t bound)
{
    for (const tuple* t = list->tuples; t != nullptr; t = t->next)
        if (t->end2.load(std::memory_order_relaxed) >= bound)
            return false;
    return true;
}

}  // namespace

void DispatchChains(const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, bool final, feature* f)
{
    tuple_list* pred = f->tl_first;
    if (final) {
        for (tuple_list* list = pred->next.load(std::memory_order_acquire); list != nullptr;) {
            tuple_list* next = list->next.load(std::memory_order_acquire);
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
        if (list->tuples == nullptr) {
            pred = list;
        } else if (all_end_before(list, bound)) {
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

void* ChainThreadMain(void* feature_arg)
{
    auto* f = static_cast<feature*>(feature_arg);
    DispatchChains(f->seq, f->seq_len, f->scan_seq, f->scan_len, false, f);
    return nullptr;
}
