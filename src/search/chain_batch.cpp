#include "search/chain_batch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "common/checked_alloc.h"
#include "common/messages.h"
#include "common/thread_pool.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "search/chain.h"
#include "search/list_prefetch.h"
#include "search/tuple_pool.h"

namespace {

constexpr int64_t max_chain_workers = 16;
// A range of fewer tuples costs less to process than a thread costs to start.
constexpr int64_t min_tuples_per_worker = 4096;
// Parts per worker of a shared batch (of min_tuples_per_worker / 4 tuples at
// least): the last part to end holds up the batch, so parts are kept small.
constexpr int64_t parts_per_worker = 4;

int64_t chain_workers = 1;
bool chain_thread_beside = true;

// A worker's own record: the fields ProcessChain reads or writes, with its own
// buffer, bridge tables, pool (for the records it releases), alignment list,
// counters and held warnings.
struct helper {
    feature record;
    std::vector<std::string> warnings;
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

// What one part of a batch found, kept until the parts before it are taken.
struct part_findings {
    MA* first = nullptr;
    MA* last = nullptr;
    int64_t detected = 0;
    int64_t TUcount[64] = {};
    std::vector<std::string> warnings;
};

}  // namespace

struct chain_helpers {
    helper* records;  // one per worker (set before the search)
    // The parts of a shared batch: their first lists (and the batch's end),
    // and what each found. Kept between batches, so as not to allocate.
    std::vector<size_t> starts;
    std::vector<part_findings> findings;
};

namespace {

helper* helpers_of(feature* f)
{
    if (f->helpers == nullptr) {
        const int64_t n = chain_workers;
        auto* all = new (std::nothrow) helper[n];
        f->helpers = new (std::nothrow) chain_helpers{all, {}, {}};
        if (all == nullptr || f->helpers == nullptr)
            allocation_failed("chain helpers", "ProcessChainBatch");
        for (int64_t k = 0; k < n; ++k)
            AllocateHelperRecord(all[k].record, &all[k].warnings);
    }
    return f->helpers->records;
}

// A batch shared among workers: its parts are taken in order, one at a time,
// by whichever worker is free, so that no worker waits while a part is left.
struct shared_batch {
    const chain_batch* b;
    const uint8_t *S1, *S2;
    int64_t L1, L2;
    feature* f;
    const std::vector<size_t>* start;  // parts' first lists, and the batch's end
    std::vector<part_findings>* findings;
    std::atomic<int64_t> next{0};
};

struct batch_worker : pool_task {
    shared_batch* batch = nullptr;
    helper* h = nullptr;
};

// Parts of the batch on h's record until none is left; each part starts on
// the record as the feature stands and its findings are moved out as it ends.
void take_parts(shared_batch& sb, helper& h)
{
    feature& r = h.record;
    const std::vector<size_t>& start = *sb.start;
    const int64_t parts = static_cast<int64_t>(start.size()) - 1;
    for (int64_t k; (k = sb.next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
        StartHelperRecord(r, sb.f);
        r.chain_chunk = sb.f->chain_chunk;
        h.warnings.clear();
        process_range(*sb.b, start[k], start[k + 1], sb.S1, sb.L1, sb.S2, sb.L2, &r);
        part_findings& p = (*sb.findings)[k];
        p.first = r.ma_first;
        p.last = r.ma_last;
        p.detected = r.nb_align_detected;
        std::copy(std::begin(r.TUcount), std::end(r.TUcount), std::begin(p.TUcount));
        p.warnings.swap(h.warnings);
    }
}

void run_batch_worker(pool_task* task)
{
    auto* w = static_cast<batch_worker*>(task);
    take_parts(*w->batch, *w->h);
}

// Alignments and counts found on another record, appended to the feature's
// as if it had found them itself after its own.
void append_findings(feature* f, MA* first, MA* last, int64_t detected, const int64_t (&counts)[64])
{
    if (first != nullptr) {
        if (f->ma_first == nullptr)
            f->ma_first = first;
        else
            f->ma_last->next = first;
        f->ma_last = last;
    }
    f->nb_align_detected += detected;
    for (int c = 0; c < 64; ++c)
        f->TUcount[c] += counts[c];
}

// A part's findings and warnings, after those of the parts before.
void take_part(feature* f, part_findings& p)
{
    append_findings(f, p.first, p.last, p.detected, p.TUcount);
    for (const std::string& w : p.warnings)
        WriteOrderWarning(w.c_str());
    p.warnings.clear();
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
    append_findings(f, r.ma_first, r.ma_last, r.nb_align_detected, r.TUcount);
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
        // Parts of about equal tuple counts, a few per worker: part k starts
        // at the first list with at least k / parts of the tuples before it.
        const int64_t parts = workers * parts_per_worker;
        helper* hs = helpers_of(f);
        std::vector<size_t>& start = f->helpers->starts;
        std::vector<part_findings>& findings = f->helpers->findings;
        start.resize(static_cast<size_t>(parts + 1));
        start[0] = 0;
        start[static_cast<size_t>(parts)] = n;
        for (int64_t k = 1; k < parts; ++k)
            start[static_cast<size_t>(k)] = static_cast<size_t>(
                std::lower_bound(b.tuples_before.begin(), b.tuples_before.end(), b.nb_tuples * k / parts) -
                b.tuples_before.begin());
        if (findings.size() < static_cast<size_t>(parts))
            findings.resize(static_cast<size_t>(parts));
        shared_batch sb{&b, S1, S2, L1, L2, f, &start, &findings};
        std::array<batch_worker, max_chain_workers> others{};
        for (int64_t k = 1; k < workers; ++k) {
            others[k].run = run_batch_worker;
            others[k].batch = &sb;
            others[k].h = &hs[k];
            pool_submit(&others[k]);
        }
        take_parts(sb, hs[0]);
        // Every part is taken: a worker not yet begun has nothing left to do.
        uint64_t ticks = 0;
        for (int64_t k = 1; k < workers; ++k)
            if (!pool_claim(&others[k])) {
                pool_wait(&others[k]);
                ticks += others[k].ticks;
            }
        add_ticks(f->time_align, ticks);
        for (int64_t k = 0; k < parts; ++k)
            take_part(f, findings[static_cast<size_t>(k)]);
        for (int64_t k = 0; k < workers; ++k)
            TakeReleased(f, &hs[k].record);
    }
    for (tuple_list* list : b.lists)
        ReleaseTupleList(f, list);
    b.clear();
}
