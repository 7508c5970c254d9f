#include "search/chain_batch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "common/checked_alloc.h"
#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "search/chain.h"
#include "search/list_prefetch.h"
#include "search/tuple_pool.h"

namespace {

constexpr int64_t max_chain_workers = 16;
// A range of fewer tuples costs less to process than a thread costs to start.
constexpr int64_t min_tuples_per_worker = 4096;

int64_t chain_workers = 1;
bool chain_thread_beside = true;

// A worker's own record: the fields ProcessChain reads or writes, with its own
// buffer, bridge tables, pool (for the records it releases), alignment list,
// counters and held warnings.
struct helper {
    feature record;
    std::vector<std::string> warnings;
};

// A range of the batch and the record it is processed on (the feature's own
// for the first range, a helper's for the others).
struct batch_range {
    feature* record;
    helper* h;  // none for the first range
    size_t from, to;
};

// Lists from..to of the batch in order. While list i is processed, the record
// of list i + 3, the first tuple of list i + 2 and the letters under the end of
// the first tuple of list i + 1 are fetched (as the dispatch does).
void process_range(const chain_batch& b, size_t from, size_t to, const uint8_t* S1, int64_t L1, const uint8_t* S2,
                   int64_t L2, feature* f)
{
    const auto& lists = b.lists;
    for (size_t i = from; i < to; ++i) {
        if (i + 3 < to)
            __builtin_prefetch(lists[i + 3]);
        if (i + 2 < to)
            __builtin_prefetch(lists[i + 2]->tuples);
        if (i + 1 < to) {
            const tuple* t = lists[i + 1]->tuples;
            const int64_t e2 = t->end2.load(std::memory_order_relaxed);
            list_prefetch::letters_before(S1, L1, e2 + f->diag_offset - t->diag);
            list_prefetch::letters_before(S2, L2, e2);
            __builtin_prefetch(t->next);
        }
        ProcessChain(lists[i], S1, L1, S2, L2, f);
    }
}

// No extended score of the batch can raise the thresholds: every class whose
// top lies above min_ungapped_score stays below the -O limit even if every
// tuple ended an extension of that class (each extension takes a tuple).
bool limit_out_of_reach(const feature* f, int64_t nb_tuples)
{
    const int64_t threshold = f->min_ungapped_score.load(std::memory_order_relaxed);
    for (int c = 0; c < 64; ++c) {
        const int64_t top = c == 0 ? 0 : static_cast<int64_t>((uint64_t{1} << c) - 1);
        if (threshold < top && f->TUcount[c] + nb_tuples > rp.gp_max_ungapped)
            return false;
    }
    return true;
}

}  // namespace

struct chain_helpers {
    helper* records;  // one fewer than the workers (set before the search)
};

namespace {

helper* helpers_of(feature* f)
{
    if (f->helpers == nullptr) {
        const int64_t n = chain_workers - 1;
        auto* all = new (std::nothrow) helper[n];
        f->helpers = new (std::nothrow) chain_helpers{all};
        if (all == nullptr || f->helpers == nullptr)
            allocation_failed("chain helpers", "ProcessChainBatch");
        for (int64_t k = 0; k < n; ++k)
            AllocateHelperRecord(all[k].record, &all[k].warnings);
    }
    return f->helpers->records;
}

// The helper's record as the feature stands at the start of the batch.
void prepare(helper& h, const feature* f)
{
    StartHelperRecord(h.record, f);
    h.record.chain_chunk = f->chain_chunk;
    h.warnings.clear();
}

// What the helper found, appended to the feature as if the feature had
// processed the helper's lists itself, after its own.
void take_back(feature* f, helper& h)
{
    feature& r = h.record;
    TakeHelperFindings(f, r);
    for (const std::string& w : h.warnings)
        WriteOrderWarning(w.c_str());
    TakeReleased(f, &r);
}

}  // namespace

void AllocateHelperRecord(feature& r, std::vector<std::string>* warnings)
{
    r.buffer01 = zeroed_work_area(buffer01_cells + 1, "feature->buffer01", "initialise_aligment");
    r.pool = CreateTuplePool();
    r.held_warnings = warnings;
}

void StartHelperRecord(feature& r, const feature* f)
{
    r.seq = f->seq;
    r.seq_len = f->seq_len;
    r.reverse = f->reverse;
    r.diag_offset = f->diag_offset;
    r.index_chunk = f->index_chunk;
    r.lanes = f->lanes;
    r.min_ungapped_score.store(f->min_ungapped_score.load(std::memory_order_relaxed), std::memory_order_relaxed);
    r.min_score.store(f->min_score.load(std::memory_order_relaxed), std::memory_order_relaxed);
    std::fill(std::begin(r.TUcount), std::end(r.TUcount), 0);
    r.ma_first = r.ma_last = nullptr;
    r.nb_align_detected = 0;
}

void TakeHelperFindings(feature* f, feature& r)
{
    if (r.ma_first != nullptr) {
        if (f->ma_first == nullptr)
            f->ma_first = r.ma_first;
        else
            f->ma_last->next = r.ma_first;
        f->ma_last = r.ma_last;
    }
    f->nb_align_detected += r.nb_align_detected;
    for (int c = 0; c < 64; ++c)
        f->TUcount[c] += r.TUcount[c];
}

void SetChainWorkers(int64_t workers)
{
    chain_workers = std::clamp<int64_t>(workers, 1, max_chain_workers);
}

int64_t ChainWorkers()
{
    return chain_workers;
}

namespace {
thread_local bool batches_alone = false;
}  // namespace

void SetBatchesAlone(bool alone)
{
    batches_alone = alone;
}

void SetChainThreadBeside(bool beside)
{
    chain_thread_beside = beside;
}

bool ChainThreadBeside()
{
    return chain_thread_beside;
}

chain_batch& EmptyChainBatch(feature* f)
{
    if (f->batch == nullptr) {
        f->batch = new (std::nothrow) chain_batch;
        if (f->batch == nullptr)
            allocation_failed("chain batch", "DispatchChains");
    }
    f->batch->clear();
    return *f->batch;
}

void ProcessChainBatch(chain_batch& b, const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, feature* f)
{
    const size_t n = b.lists.size();
    int64_t workers = batches_alone ? 1 : std::min(chain_workers, b.nb_tuples / min_tuples_per_worker);
    // A record scanning beside the feature's scan already has a thread of its own.
    if (f->speculative || (workers > 1 && !limit_out_of_reach(f, b.nb_tuples)))
        workers = 1;

    if (workers <= 1) {
        process_range(b, 0, n, S1, L1, S2, L2, f);
    } else {
        // Range k starts at the first list with at least k / workers of the
        // tuples before it.
        std::array<size_t, max_chain_workers + 1> start{};
        start[workers] = n;
        for (int64_t k = 1; k < workers; ++k)
            start[k] = static_cast<size_t>(
                std::lower_bound(b.tuples_before.begin(), b.tuples_before.end(), b.nb_tuples * k / workers) -
                b.tuples_before.begin());
        helper* hs = helpers_of(f);
        std::array<batch_range, max_chain_workers> ranges{};
        for (int64_t k = 0; k < workers; ++k) {
            helper* h = k == 0 ? nullptr : &hs[k - 1];
            if (h != nullptr)
                prepare(*h, f);
            ranges[k] = {h != nullptr ? &h->record : f, h, start[k], start[k + 1]};
        }
        const uint64_t ticks = run_parts(
            ranges.data(), workers,
            [&](batch_range& r) { process_range(b, r.from, r.to, S1, L1, S2, L2, r.record); },
            [&](batch_range& r) {
                if (r.h != nullptr)
                    take_back(f, *r.h);
            });
        add_ticks(f->time_align, ticks);
    }
    for (tuple_list* list : b.lists)
        ReleaseTupleList(f, list);
    b.clear();
}
