#include "search/second_records.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "common/thread_pool.h"
#include "search/chain.h"
#include "search/chain_batch.h"
#include "search/progress.h"
#include "search/tuple_pool.h"

namespace {

// A second file with fewer letters is scanned in one range.
constexpr int64_t min_side_letters = int64_t{1} << 16;

int64_t side_range_cap = base_side_ranges;

// A range's own record, kept with the feature for its next scans.
struct side_scanner {
    feature record;
    std::vector<std::string> warnings;
};

struct side_range {
    feature* record;  // the feature itself for range 0
    side_scanner* side;
    int64_t from, to;  // records [from, to)
};

side_scanner* side_scanners_of(feature* f)
{
    if (f->side_scanners == nullptr) {
        // The cap is set before the search: no scan of the run takes more.
        auto* all = new (std::nothrow) side_scanner[side_range_cap];
        if (all == nullptr)
            allocation_failed("side scanners", "Assemble");
        for (int64_t k = 0; k < side_range_cap; ++k) {
            feature& r = all[k].record;
            AllocateHelperRecord(r, &all[k].warnings);
            r.speculative = true;
            r.chains_inline = true;
            // Its dots are the feature's, shown once its range is taken.
            r.progress_dots = std::numeric_limits<int64_t>::max();
        }
        f->side_scanners = all;
    }
    return static_cast<side_scanner*>(f->side_scanners);
}

// The range's record as the feature stands before the scan of its records.
void prepare(side_scanner& s, const feature* f)
{
    feature& r = s.record;
    StartHelperRecord(r, f);
    for (int64_t k = 0; k < rp.gp_nb_seeds; ++k)
        r.keycode_first[k] = f->keycode_first[k];
    r.nb_single_hit = r.nb_single_hit_tests = r.nb_single_hit_ext = 0;
    r.nb_chains_built = 0;
    r.time_preproc = r.time_hits = r.time_align = 0;
    r.speculation_failed = false;
    s.warnings.clear();
}

// Whether the scan in record order raises no threshold either: none was
// raised, and no class whose top lies above the threshold counts more
// extended scores than the limit over all ranges.
bool same_as_in_order(const feature* f, int64_t threshold, int64_t min_score, const side_range* ranges,
                      int64_t n)
{
    if (f->min_ungapped_score.load(std::memory_order_relaxed) != threshold ||
        f->min_score.load(std::memory_order_relaxed) != min_score)
        return false;
    for (int64_t k = 1; k < n; ++k)
        if (ranges[k].record->speculation_failed)
            return false;
    for (int c = 0; c < 64; ++c) {
        const int64_t top = c == 0 ? 0 : static_cast<int64_t>((uint64_t{1} << c) - 1);
        if (threshold >= top)
            continue;
        int64_t count = f->TUcount[c];
        for (int64_t k = 1; k < n; ++k)
            count += ranges[k].record->TUcount[c];
        if (count > rp.gp_max_ungapped)
            return false;
    }
    return true;
}

// What range k found, appended to the feature as if it had scanned the
// range's records itself, after the ranges before.
void take_back(feature* f, side_scanner& s, const dna_file& second, int64_t to)
{
    feature& r = s.record;
    TakeHelperFindings(f, r);
    f->nb_single_hit += r.nb_single_hit;
    f->nb_single_hit_tests += r.nb_single_hit_tests;
    f->nb_single_hit_ext += r.nb_single_hit_ext;
    f->nb_chains_built += r.nb_chains_built;
    add_ticks(f->time_preproc, r.time_preproc);
    add_ticks(f->time_hits, r.time_hits);
    add_ticks(f->time_align, r.time_align);
    for (const std::string& w : s.warnings)
        WriteOrderWarning(w.c_str());
    ShowProgress(second.chunkstart[to - 1] + second.chunksize[to - 1], second.size, f);
}

// Drops what range k found.
void drop(side_scanner& s)
{
    feature& r = s.record;
    for (MA* ma = r.ma_first; ma != nullptr;) {
        MA* next = ma->next;
        ReleaseMA(&r, ma);
        ma = next;
    }
    r.ma_first = r.ma_last = nullptr;
}

// Ranges of consecutive records, the first with about `first_weight` times
// the letters of each other one; fewer when records are few. Returns the
// number of ranges.
int64_t cut_ranges(const dna_file& second, int64_t ranges, double first_weight, side_range* out)
{
    const int64_t n = second.nbchunks;
    int64_t k = 0;
    int64_t from = 0;
    const double parts = first_weight + static_cast<double>(ranges - 1);
    for (int64_t part = 0; part < ranges && from < n; ++part) {
        const auto goal = static_cast<int64_t>(static_cast<double>(second.size) * (first_weight + part) / parts);
        int64_t to = from + 1;
        while (to < n && second.chunkstart[to] + second.chunksize[to] <= goal)
            ++to;
        if (part == ranges - 1)
            to = n;
        out[k++] = {nullptr, nullptr, from, to};
        from = to;
    }
    if (from < n)
        out[k - 1].to = n;
    return k;
}

}  // namespace

void SetSideRangeCap(int64_t cap)
{
    side_range_cap = std::clamp<int64_t>(cap, 0, max_side_ranges);
}

int64_t side_ranges_for(const dna_file& second, bool grouped, int64_t cap)
{
    // The threads that may share the feature's chains may share its records.
    // A group of first-file records keeps its records' chains in records of
    // their own, which the side ranges do not have: one range.
    if (grouped || second.size < min_side_letters)
        return 0;
    return std::max<int64_t>(std::min<int64_t>({cap, max_side_ranges, ChainWorkers() - 1, second.nbchunks - 1}), 0);
}

int64_t side_ranges_for(const dna_file& second, bool grouped)
{
    return side_ranges_for(second, grouped, side_range_cap);
}

template <class pos_t>
void ScanSecondRecords(scan_tables<pos_t>& st, const dna_file& second)
{
    feature* const f = st.f;
    const int64_t side = side_ranges_for(second, f->group != nullptr);
    if (side == 0) {
        scan_records(st, second, 0, second.nbchunks, true);
        return;
    }
    // The first range hands its chains, record ends included, to the chain
    // thread and the helpers the side ranges leave; a side range turns its
    // own. Its letters cost about 2 times less with no helper to spare, 3.5
    // times with three (measured on S. aureus, 179 records).
    const int64_t spare_helpers = std::clamp<int64_t>(ChainWorkers() - 1 - side, 0, 3);
    const double first_weight = 2.0 + 0.5 * static_cast<double>(spare_helpers);
    side_range ranges[max_side_ranges + 1];
    const int64_t n = cut_ranges(second, side + 1, first_weight, ranges);
    if (n <= 1) {
        scan_records(st, second, 0, second.nbchunks, true);
        return;
    }
    side_scanner* scanners = side_scanners_of(f);
    ranges[0].record = f;
    for (int64_t k = 1; k < n; ++k) {
        prepare(scanners[k - 1], f);
        ranges[k].side = &scanners[k - 1];
        ranges[k].record = &scanners[k - 1].record;
    }
    const int64_t threshold = f->min_ungapped_score.load(std::memory_order_relaxed);
    const int64_t min_score = f->min_score.load(std::memory_order_relaxed);

    // The side ranges charge their own records (their threads' clocks); the
    // times are taken with the rest of what they found.
    run_parts(
        ranges, n,
        [&](side_range& r) {
            if (r.record == f) {
                scan_records(st, second, r.from, r.to, true);
                return;
            }
            scan_tables<pos_t> hs;
            open_side_scan(hs, st, r.record);
            scan_records(hs, second, r.from, r.to, true);
            close_scan(hs);
        },
        [](side_range&) {});
    // A side range run on this thread charged its own record.
    f->last_clock = thread_cpu_ticks();

    if (same_as_in_order(f, threshold, min_score, ranges, n)) {
        for (int64_t k = 1; k < n; ++k)
            take_back(f, *ranges[k].side, second, ranges[k].to);
        return;
    }
    for (int64_t k = 1; k < n; ++k)
        drop(*ranges[k].side);
    scan_records(st, second, ranges[0].to, second.nbchunks, false);
}

template void ScanSecondRecords<int32_t>(scan_tables<int32_t>&, const dna_file&);
template void ScanSecondRecords<int64_t>(scan_tables<int64_t>&, const dna_file&);
