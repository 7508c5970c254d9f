#include "search/scan_ranges.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "common/thread_pool.h"
#include "search/chain_batch.h"
#include "search/chain_thread.h"
#include "search/progress.h"
#include "search/range_border.h"
#include "search/second_records.h"
#include "search/tuple_pool.h"

namespace {

// Range records of a feature, at most: one per range in flight.
constexpr int64_t max_scanners = 8;
// What a range's pool may add while it is in flight, per position it scans:
// its tuples until the chain thread takes them (about 9 MiB per range in
// flight at the peak on E. coli MG1655 against DH1, with its tables).
constexpr int64_t pool_bytes_per_position = 512;
// Positions per range: a short range has its border state to take and
// compare more often, a long one holds the thread that scans it longer away
// from the chain thread's batches.
constexpr int64_t default_range_length = 16384;

struct range_scanner {
    feature record;
};

range_scanner* scanners_of(feature* f)
{
    if (f->range_scanners == nullptr) {
        auto* all = new (std::nothrow) range_scanner[max_scanners];
        if (all == nullptr)
            allocation_failed("range scanners", "Assemble");
        for (int64_t k = 0; k < max_scanners; ++k)
            all[k].record.pool = CreateTuplePool();
        f->range_scanners = all;
    }
    return static_cast<range_scanner*>(f->range_scanners);
}

// What the scans of one chunk share.
struct chunk_scan {
    const uint8_t* S2;
    int64_t L2;
    scan_variant var;
    border_reach r;
};

template <class pos_t>
struct range_job : pool_task {
    const chunk_scan* chunk = nullptr;
    scan_tables<pos_t>* tables = nullptr;
    int64_t from = 0, a = 0, b = 0;
    // At a: the state, every shadow tuple with its end and every shadow list
    // with its last tuple, and the chain's last list.
    border_state head;
    chain_shadow shadow;
    tuple_list* head_last = nullptr;
    // At b: the state (in real terms once the range is taken).
    border_state tail;
    std::vector<chain_mark> marks;
    int64_t hits = 0, chains = 0;
    bool claimed = false;
};

template <class pos_t>
void run_range(pool_task* task)
{
    auto& j = *static_cast<range_job<pos_t>*>(task);
    const chunk_scan& cs = *j.chunk;
    scan_tables<pos_t>& st = *j.tables;
    feature* rec = st.f;
    // The one-thread scan's tables hold nothing of the chunk at its start.
    st.recent.reset(j.from + st.base);
    st.codes.reset(j.from + st.base);
    st.linked.clear();
    std::vector<chain_mark> warm_marks;
    if (j.from < j.a)
        scan_span(st, cs.S2, cs.L2, cs.var, j.from, j.a, &warm_marks);
    if (j.a > 0)
        take_state(st, cs.r, j.a, j.head, &j.shadow);
    j.head_last = rec->tl_last.load(std::memory_order_relaxed);
    rec->nb_single_hit = rec->nb_chains_built = 0;
    scan_span(st, cs.S2, cs.L2, cs.var, j.a, j.b, &j.marks);
    j.hits = rec->nb_single_hit;
    j.chains = rec->nb_chains_built;
    if (j.b < cs.L2)
        take_state(st, cs.r, j.b, j.tail, nullptr);
}

// Whether nothing that a hit after a could not reach was touched after a.
template <class pos_t>
bool shadows_untouched(const range_job<pos_t>& j, const std::unordered_map<tuple*, tuple*>& real)
{
    for (const auto& [t, e] : j.shadow.tuples)
        if (real.count(t) == 0 && t->end2.load(std::memory_order_relaxed) != e)
            return false;
    const std::unordered_set<tuple*> in_state(j.head.lasts.begin(), j.head.lasts.end());
    for (tuple* last : j.shadow.lasts)
        if (last != nullptr && in_state.count(last) == 0 && last->next != nullptr)
            return false;
    return true;
}

template <class T>
T* mapped(const std::unordered_map<T*, T*>& map, T* x)
{
    const auto it = map.find(x);
    return it == map.end() ? x : it->second;
}

// Drops what is left of the lists of a range's record.
void drop_lists(feature* rec)
{
    for (tuple_list* list = rec->tl_first->next.load(std::memory_order_relaxed); list != nullptr;) {
        tuple_list* next = list->next.load(std::memory_order_relaxed);
        ReleaseTupleList(rec, list);
        list = next;
    }
    rec->tl_first->next.store(nullptr, std::memory_order_relaxed);
    rec->tl_last.store(rec->tl_first, std::memory_order_relaxed);
}

// Takes range j's work from a on into the real lists and f's chain; its
// hand-overs join `pending`.
template <class pos_t>
void take_range(feature* f, range_job<pos_t>& j, const std::unordered_map<tuple*, tuple*>& real,
                std::deque<chain_mark>& pending)
{
    feature* rec = j.tables->f;
    // Growth of the shadow tuples in reach.
    for (const auto& [t, e] : j.shadow.tuples) {
        const int64_t now = t->end2.load(std::memory_order_relaxed);
        if (now == e)
            continue;
        tuple* r = real.at(t);
        r->size += now - e;
        r->end2.store(now, std::memory_order_relaxed);
    }
    // Tuples appended to a shadow list in reach go to the end of its real
    // list, found from the real tuple of its last one in reach.
    for (size_t k = 0; k < j.head.lasts.size(); ++k) {
        tuple* const last = j.head.lasts[k];
        tuple* const added = last->next;
        if (added == nullptr)
            continue;
        tuple* end = real.at(j.head.tuples[j.head.first[k + 1] - 1]);
        while (end->next != nullptr)
            end = end->next;
        // The chain thread may be walking this open list (atomic reads).
        std::atomic_ref<tuple*>(end->next).store(added, std::memory_order_relaxed);
        last->next = nullptr;
    }
    // The state at b in real terms.
    for (tuple*& t : j.tail.tuples)
        t = mapped(real, t);
    for (slot_cell& c : j.tail.cells)
        c.t = c.t != nullptr ? mapped(real, c.t) : nullptr;
    for (tuple*& t : j.tail.lasts)
        t = mapped(real, t);
    // The range's new lists follow every earlier one; the shadows go back to
    // the range's pool.
    tuple_list* const before = f->tl_last.load(std::memory_order_relaxed);
    tuple_list* const first_new = j.head_last->next.load(std::memory_order_relaxed);
    if (first_new != nullptr) {
        tuple_list* const last_new = rec->tl_last.load(std::memory_order_relaxed);
        j.head_last->next.store(nullptr, std::memory_order_relaxed);
        rec->tl_last.store(j.head_last, std::memory_order_relaxed);
        before->next.store(first_new, std::memory_order_release);
        f->tl_last.store(last_new, std::memory_order_release);
    }
    drop_lists(rec);

    f->nb_single_hit += j.hits;
    f->nb_chains_built += j.chains;
    if (!j.claimed)
        add_ticks(f->time_hits, j.ticks);
    for (const chain_mark& m : j.marks)
        pending.push_back({m.pos, m.last == j.head_last ? before : m.last});
}

template <class pos_t>
bool run_here(range_job<pos_t>& j)
{
    if (j.claimed || !pool_claim(&j))
        return false;
    j.claimed = true;
    run_range<pos_t>(&j);
    return true;
}

// Returns once job j is done, run here if no thread has begun it. While a
// worker scans it, this thread scans the later ranges [next, end) that no
// thread has begun rather than wait.
template <class pos_t>
void finish_job(range_job<pos_t>& j, const std::vector<std::unique_ptr<range_job<pos_t>>>& jobs, int64_t next,
                int64_t end)
{
    if (j.claimed || run_here(j))
        return;
    for (int64_t m = next; m < end && !pool_done(&j); ++m)
        run_here(*jobs[static_cast<size_t>(m)]);
    pool_wait(&j);
}

// The variables, read once before the search (0: not given).
int64_t given_range = 0, given_tables = 0, given_warm_up = 0;

int64_t range_length()
{
    return given_range != 0 ? given_range : default_range_length;
}

// Split by default when the chain thread has processors beside it; when a
// variable below is given, whatever the threads (with no worker, the strand
// worker scans every range itself, in order).
bool split_given()
{
    return given_range != 0 || given_tables != 0;
}

int64_t split_table_cap = max_scanners;

// Ranges in flight: the strand's share of the processors beside its chain
// thread, within the memory budget's cap.
int64_t ranges_in_flight()
{
    if (given_tables != 0)
        return std::max<int64_t>(given_tables, 2);
    return std::clamp<int64_t>(std::min({ChainWorkers(), PoolWorkers() + 1, split_table_cap}), 2, max_scanners);
}

// Whether st's scan of a chunk of L2 letters is split.
template <class pos_t>
bool splits_scan(const scan_tables<pos_t>& st, int64_t L2, const scan_variant& var)
{
    const feature* f = st.f;
    // The assemble scan alone (its index bound does not move with v).
    return SplitScanTables(L2) >= 2 && st.compact && var.limit_slope == 0 && f->group == nullptr &&
           !f->chains_inline && !f->speculative;
}

}  // namespace

void GivenScanRanges()
{
    given_range = environment_count("VESK_SCAN_RANGE", "positions", int64_t{1} << 30);
    given_tables = environment_count("VESK_SCAN_TABLES", "tables", max_scanners);
    given_warm_up = environment_count("VESK_SCAN_WARM_UP", "positions", int64_t{1} << 30);
}

void SetSplitTableCap(int64_t cap)
{
    split_table_cap = cap;
}

int64_t SplitScanTables(int64_t longest_scanned)
{
    if (!compact_slot_entries() || rp.gp_hit_criterion == 1 || longest_scanned < 2 * range_length())
        return 0;
    if (split_given())
        return ranges_in_flight();
    // On 8 processors, in paired runs: 0.74 times the wall time on E. coli
    // MG1655 against DH1, 0.93 on S. aureus N315 against COL, for 5 to 8 %
    // more processor time (the warm-ups, the border states, and the scans of
    // a strand sharing the memory's bandwidth with more threads).
    if (!ChainThreadBeside() || ChainWorkers() < 2 || PoolWorkers() < 1)
        return 0;
    // Where ranges of second-file records scanned beside the first may take
    // every spare processor, splitting the first range's records too only
    // adds memory (N315 against the 179 records of RN4220 on 8 processors:
    // the same wall time, peak 161 -> 240-265 MiB of 245).
    if (side_ranges_for(*rp.gv_second, false, max_side_ranges) >= ChainWorkers() - 1)
        return 0;
    return ranges_in_flight();
}

int64_t SplitTableBytes(int64_t indexed_len, bool exact)
{
    const int64_t pos_bytes = positions_fit_32(indexed_len, indexed_len) ? 4 : 8;
    return diagonal_slots(indexed_len, exact) / block_codes::slots_per_code + recent_slots<int64_t>::bytes(pos_bytes) +
           pool_bytes_per_position * (range_length() + reach_of_run().warm_up);
}

template <class pos_t>
bool ScanRanges(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var)
{
    if (!splits_scan(st, L2, var))
        return false;
    feature* const f = st.f;
    const int64_t length = range_length();
    const int64_t nb_ranges = (L2 + length - 1) / length;

    chunk_scan cs{S2, L2, var, reach_of_run()};
    if (given_warm_up != 0)
        cs.r.warm_up = given_warm_up;
    // The memory budget counts these tables with the strand's (SplitScanTables).
    const int64_t nb_tables = std::min(SplitScanTables(L2), nb_ranges);

    range_scanner* scanners = scanners_of(f);
    // The records freed on any range's pool, or by the chain thread on f's,
    // serve every range.
    spare_records* const spares = CreateSpareRecords();
    std::vector<std::unique_ptr<scan_tables<pos_t>>> tables;
    std::vector<scan_tables<pos_t>*> free_tables;
    for (int64_t k = 0; k < nb_tables; ++k) {
        feature& rec = scanners[k].record;
        rec.seq = f->seq;
        rec.seq_len = f->seq_len;
        rec.reverse = f->reverse;
        rec.diag_offset = f->diag_offset;
        for (int64_t s = 0; s < rp.gp_nb_seeds; ++s)
            rec.keycode_first[s] = f->keycode_first[s];
        auto t = std::make_unique<scan_tables<pos_t>>();
        open_side_scan(*t, st, &rec, true);
        // Stored ends of this chunk's base, as the strand's own tables would hold.
        t->base = st.base;
        ShareSpareRecords(&rec, spares);
        free_tables.insert(free_tables.begin(), t.get());
        tables.push_back(std::move(t));
    }

    std::vector<std::unique_ptr<range_job<pos_t>>> jobs;
    for (int64_t k = 0; k < nb_ranges; ++k) {
        auto j = std::make_unique<range_job<pos_t>>();
        j->run = run_range<pos_t>;
        j->background = true;
        j->chunk = &cs;
        j->a = k * length;
        j->b = std::min(L2, j->a + length);
        j->from = std::max<int64_t>(0, j->a - cs.r.warm_up);
        jobs.push_back(std::move(j));
    }

    int64_t submitted = 0;
    auto submit_next = [&] {
        range_job<pos_t>& j = *jobs[static_cast<size_t>(submitted++)];
        j.tables = free_tables.back();
        free_tables.pop_back();
        feature* rec = j.tables->f;
        ReclaimReleased(rec);
        PutSpareRecords(rec, spares);
        PutSpareRecords(f, spares);
        pool_submit(&j);
    };

    // The hand-overs of the ranges taken, in order. While the chain thread's
    // queue is full, this thread scans a range no thread has begun rather
    // than wait.
    std::deque<chain_mark> pending;
    auto hand_over = [&](int64_t k) {
        while (!pending.empty()) {
            const chain_mark m = pending.front();
            ShowProgress(var.progress_start + m.pos, var.progress_total, f);
            charge_time(f, f->time_hits);
            if (!TryHandOverChainsAt(f, m.pos, m.last)) {
                bool scanned = false;
                for (int64_t n = k + 1; n < submitted && !scanned; ++n)
                    scanned = run_here(*jobs[static_cast<size_t>(n)]);
                if (scanned)
                    continue;
                HandOverChainsAt(f, m.pos, m.last);
            }
            charge_time(f, f->time_align);
            pending.pop_front();
        }
    };

    for (int64_t k = 0; k < nb_ranges; ++k) {
        while (submitted < nb_ranges && !free_tables.empty())
            submit_next();
        range_job<pos_t>& j = *jobs[static_cast<size_t>(k)];
        finish_job(j, jobs, k + 1, submitted);
        std::unordered_map<tuple*, tuple*> real;
        if (k == 0 || (same_state(j.head, jobs[static_cast<size_t>(k - 1)]->tail, real) && shadows_untouched(j, real))) {
            take_range(f, j, real, pending);
        } else {
            // Range k again, from the state the range before ended with, on
            // the strand's own tables and chain: the ranges after it started
            // on their own and are compared with the state it ends with.
            if (!j.claimed)
                add_ticks(f->time_hits, j.ticks);
            drop_lists(j.tables->f);
            put_state(st, jobs[static_cast<size_t>(k - 1)]->tail, j.a);
            j.marks.clear();
            ShareSpareRecords(f, spares);
            scan_span(st, S2, L2, var, j.a, j.b, &j.marks);
            ShareSpareRecords(f, nullptr);
            if (j.b < L2)
                take_state(st, cs.r, j.b, j.tail, nullptr);
            pending.insert(pending.end(), j.marks.begin(), j.marks.end());
        }
        PutSpareRecords(f, spares);
        // The state at b is all that is kept of the range: its tables serve
        // the next one.
        free_tables.push_back(j.tables);
        if (k > 0)
            jobs[static_cast<size_t>(k - 1)].reset();
        while (submitted < nb_ranges && !free_tables.empty())
            submit_next();
        hand_over(k);
    }
    for (auto& t : tables) {
        feature* rec = t->f;
        ShareSpareRecords(rec, nullptr);
        ReclaimReleased(rec);
        PutSpareRecords(rec, spares);
        MoveTakenCount(f, rec);
        close_scan(*t);
    }
    TakeSpareRecords(f, spares);
    DeleteSpareRecords(spares);
    return true;
}

template bool ScanRanges<int32_t>(scan_tables<int32_t>&, const uint8_t*, int64_t, const scan_variant&);
template bool ScanRanges<int64_t>(scan_tables<int64_t>&, const uint8_t*, int64_t, const scan_variant&);
