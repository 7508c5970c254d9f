#include "search/record_chains.h"

#include "search/dispatch.h"

void SnapshotRecordChains(record_group& g, int64_t p)
{
    for (feature* r : g.records) {
        r->chain_scan_pos = p;
        r->chain_tl_last = r->tl_last.load(std::memory_order_relaxed);
    }
}

void RefreshRecordThresholds(record_group& g)
{
    for (size_t k = 0; k < g.records.size(); ++k)
        g.single_hit_threshold[k] = g.records[k]->min_ungapped_score.load(std::memory_order_relaxed);
}

void DispatchRecordChains(feature* f, const uint8_t* S2, int64_t L2, bool final)
{
    for (feature* r : f->group->records) {
        const bool empty = final ? r->tl_first->next.load(std::memory_order_acquire) == nullptr
                                 : r->chain_tl_last == r->tl_first;
        if (empty)
            continue;
        // The records take turns with the strand's chain helpers and batch.
        r->helpers = f->helpers;
        r->batch = f->batch;
        DispatchChains(r->seq, r->seq_len, S2, L2, final, r);
        f->helpers = r->helpers;
        f->batch = r->batch;
    }
}
