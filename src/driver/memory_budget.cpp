#include "driver/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "driver/record_groups.h"
#include "search/scan.h"
#include "search/scan_ranges.h"
#include "search/second_records.h"
#include "search/tuple_pool.h"
#include "seeds/seed_index.h"

namespace {

constexpr int64_t mib = int64_t{1} << 20;
constexpr int64_t max_given_mib = int64_t{1} << 24;
// What the estimates leave out: heap, thread stacks, the bridge and extension
// rows in use (about 25 MiB on the nested set of 40 Mb, with four groups
// searched at once).
constexpr int64_t reserve_bytes = 48 * mib;
// What a group's scan may add to a fresh tuple pool per position it indexes,
// per strand: 3 to 8 bytes on bacterial pairs, up to 11 on nested sets of
// related genomes (the most measured).
constexpr int64_t pool_growth_per_position = 12;
// A side range of a record turns its chains on its own thread as it scans,
// so its pool holds about one period's lists: 0.8 to 2.7 bytes per position
// and strand measured (E. coli against V. cholerae, S. aureus N315 against
// the 179 records of RN4220).
constexpr int64_t side_pool_growth_per_position = 3;
// What the alignments it finds may add per position and strand, besides
// their tuples: kept to the end, they grow with the homologues the second
// file holds. Measured at their peak: 0.3 to 0.8 bytes on unrelated or
// distant pairs, 1.4 to 1.8 on two strains of a species (V. cholerae,
// E. coli); on the nested sets 1.6 (16 Mb) to 3.3 (40 Mb) over the whole
// first file, up to about 4.3 for one E. coli genome of the 40 Mb set.
// Counted: 3 bytes and 1 more per 8 Mb of the second file, at most 8.
constexpr int64_t alignment_growth_base = 3;
constexpr int64_t alignment_growth_max = 8;
constexpr int64_t alignment_growth_letters = int64_t{8} << 20;
int64_t alignment_growth_per_position = alignment_growth_max;
// Two features per chunk worker (2w forward, 2w + 1 reverse).
constexpr int64_t max_chunk_workers = std::extent_v<decltype(run_parameters::gv_features)> / 2;

std::mutex lock;
int64_t budget = INT64_MAX;
int64_t held = 0;
// Per chunk worker searching a group: what its strands' pools may reach,
// and what its alignments may add.
int64_t pool_need[max_chunk_workers] = {};
int64_t alignment_need[max_chunk_workers] = {};
int64_t pos_bytes = 4;
int64_t side_tables = 0;  // side ranges a record alone may scan with
int64_t split_tables = 0;  // ranges in flight of a record alone's split scan, per strand
std::condition_variable released;
int64_t releases = 0;  // groups released so far, under the lock
std::atomic<int64_t> serialised{0};
std::atomic<int64_t> waits{0};
std::atomic<int64_t> left{0};

// A feature keeps each seed's keycode_first; the counts of a build are
// freed before its diagonal tables are made.
int64_t key_table_bytes()
{
    int64_t bytes = 0;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s)
        bytes += 8 * ((int64_t{1} << rp.gp_weight[s]) + 1);
    return bytes;
}

// One strand's index and diagonal tables, the latter of the indexed length
// (`exact`) or a power of two.
int64_t strand_bytes(int64_t length, bool grouped, bool exact)
{
    const int64_t index = rp.gp_nb_seeds * pos_bytes * (length + listcompress_padding);
    // The slots' entries and block tests: last_pos and its block maxima (one
    // entry per 16 slots), or the recent entries and a byte per 16 slots. A
    // record alone may scan later second-file records beside the first ones,
    // with tables of their own (search/second_records.h).
    const auto tables_of = [](int64_t slots) {
        return compact_slot_entries() ? slots / 16 + recent_slots<int64_t>::bytes(pos_bytes)
                                      : pos_bytes * slots / 16 * 17;
    };
    int64_t tables = tables_of(diagonal_slots(length, exact));
    if (!grouped)
        tables += side_tables * tables_of(diagonal_slots(length, true)) + split_tables * SplitTableBytes(length, exact);
    return index + tables;
}

int64_t worker_pools(int64_t worker)
{
    return PoolBytesOf(rp.gv_features[2 * worker]) + PoolBytesOf(rp.gv_features[2 * worker + 1]);
}

// The pools as they are, plus what the groups searched at once may still add
// to their workers' pools. Under the lock.
int64_t pools_reached()
{
    int64_t bytes = PoolBytes();
    for (int64_t w = 0; w < max_chunk_workers; ++w)
        if (pool_need[w] != 0)
            bytes += std::max<int64_t>(pool_need[w] - worker_pools(w), 0) + alignment_need[w];
    return bytes;
}

// Whether the longest group, searched by every chunk worker at once with
// tables of a power of two, still fits the budget with its pools and
// alignments growing by `growth` bytes per position and strand.
bool longest_group_fits(int64_t chunk_workers, int64_t strands, int64_t growth)
{
    const int64_t length = LongestChunkGroup();
    const int64_t pool_strands = rp.gp_strands == 2 ? 2 : 1;
    return chunk_workers * (strands * strand_bytes(length, false, false) + pool_strands * growth * length) <= budget;
}

// The side ranges a record's scan may take (search/second_records.h): up to
// base_side_ranges as the thread plan allows, and each one beyond only while
// the longest group, searched by every chunk worker at once with tables of a
// power of two, its pools and its alignments, still fits the budget.
int64_t side_ranges_with_room(const dna_file& second, int64_t chunk_workers, int64_t strands)
{
    int64_t cap = base_side_ranges;
    if (side_ranges_for(second, false, cap) < cap)
        return cap;
    for (int64_t k = cap + 1; side_ranges_for(second, false, k) == k; ++k) {
        side_tables = k;
        if (!longest_group_fits(chunk_workers, strands,
                                pool_growth_per_position + k * side_pool_growth_per_position +
                                    alignment_growth_per_position))
            break;
        cap = k;
    }
    return cap;
}

// The ranges in flight of a record alone's split scan (search/scan_ranges.h):
// up to base_split_tables as the thread plan allows, and each one beyond only
// while the longest group, searched by every chunk worker at once with tables
// of a power of two, its pools and its alignments, still fits the budget.
int64_t split_tables_with_room(int64_t scanned, int64_t chunk_workers, int64_t strands)
{
    SetSplitTableCap(base_split_tables);
    int64_t cap = base_split_tables;
    for (int64_t k = cap + 1;; ++k) {
        SetSplitTableCap(k);
        if (SplitScanTables(scanned) < k)
            break;
        split_tables = k;
        if (!longest_group_fits(chunk_workers, strands, pool_growth_per_position + alignment_growth_per_position))
            break;
        cap = k;
    }
    SetSplitTableCap(cap);
    return SplitScanTables(scanned);
}

}  // namespace

int64_t GivenMemoryBudget()
{
    return environment_count("VESK_MEMORY_MIB", "MiB", max_given_mib);
}

void PlanMemoryBudget(int64_t chunk_workers, bool strands_beside)
{
    const dna_file& first = *rp.gv_first;
    const dna_file& second = *rp.gv_second;
    int64_t indexed = 0;
    for (int64_t c = rp.gv_next_chunk; c < rp.gv_end_chunk; ++c)
        indexed += first.chunksize[c];
    int64_t scanned = 0;
    for (int64_t c = 0; c < second.nbchunks; ++c)
        scanned = std::max(scanned, second.chunksize[c]);
    pos_bytes = positions_fit_32(indexed, scanned) ? 4 : 8;
    alignment_growth_per_position =
        std::min(alignment_growth_base + second.size / alignment_growth_letters, alignment_growth_max);

    if (const int64_t given = GivenMemoryBudget(); given != 0) {
        budget = given * mib;
    } else {
        const int64_t bound = 16 * indexed + second.size + 200 * mib;
        int64_t fixed = first.size + static_cast<int64_t>(rp.data_rev.size()) + reserve_bytes;
        if (&second != &first)
            fixed += second.size;
        // Heavy seeds have key tables beyond any bound (2 GiB for weight 28):
        // they take at most half of the 200 MiB, so as not to cut the rest.
        fixed += std::min(chunk_workers * (rp.gp_strands == 2 ? 2 : 1) * key_table_bytes(), 100 * mib);
        budget = std::max<int64_t>(bound - fixed, 0);
    }
    // After the chain workers are set (plan_threads): they and the budget
    // decide how many side ranges a record's scan takes, a file of several
    // records compared with itself included.
    const int64_t strands = strands_beside ? 2 : 1;
    // Before the side ranges are weighed: a record alone's strand holds its
    // split scan's tables too.
    split_tables = split_tables_with_room(scanned, chunk_workers, strands);
    SetSideRangeCap(side_ranges_with_room(second, chunk_workers, strands));
    side_tables = side_ranges_for(second, false);
    rp.gv_exact_diagonal_tables = chunk_workers * strands * strand_bytes(LongestChunkGroup(), false, false) > budget;
}

bool admit_group(int64_t worker, int64_t indexed, bool grouped, bool beside_planned, group_memory& h)
{
    const int64_t strand = strand_bytes(indexed, grouped, rp.gv_exact_diagonal_tables);
    h.strands_beside = beside_planned && 2 * strand <= budget;
    h.bytes = h.strands_beside ? 2 * strand : strand;
    // Each strand grows its own pool, one after the other or not, and so does
    // each side range of a record.
    const int64_t growth_per_position =
        pool_growth_per_position + (grouped ? 0 : side_tables * side_pool_growth_per_position);
    const int64_t strands = rp.gp_strands == 2 ? 2 : 1;
    // The worker's strands run none of their threads between groups: what
    // they hold now (the alignments kept) is exact.
    const int64_t in_use =
        PoolBytesInUse(rp.gv_features[2 * worker]) + PoolBytesInUse(rp.gv_features[2 * worker + 1]);
    const int64_t need = std::max<int64_t>(in_use, 0) + growth_per_position * strands * indexed;
    const int64_t alignments = alignment_growth_per_position * strands * indexed;
    std::lock_guard<std::mutex> hold(lock);
    if (held != 0) {
        const int64_t growth = std::max<int64_t>(need - worker_pools(worker), 0);
        if (held + h.bytes + pools_reached() + growth + alignments > budget) {
            h.releases_seen = releases;
            return false;
        }
    }
    if (beside_planned && !h.strands_beside)
        serialised.fetch_add(1, std::memory_order_relaxed);
    held += h.bytes;
    pool_need[worker] = need;
    alignment_need[worker] = alignments;
    h.worker = worker;
    return true;
}

void release_group(group_memory& h)
{
    std::lock_guard<std::mutex> hold(lock);
    held -= h.bytes;
    pool_need[h.worker] = 0;
    alignment_need[h.worker] = 0;
    h = group_memory{};
    ++releases;
    released.notify_all();
}

void wait_for_release(const group_memory& h)
{
    waits.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> hold(lock);
    released.wait(hold, [&] { return releases != h.releases_seen; });
}

void leave_groups()
{
    left.fetch_add(1, std::memory_order_relaxed);
}

void PrintMemoryBudget()
{
    const int64_t one_by_one = serialised.load(std::memory_order_relaxed);
    const int64_t waited = waits.load(std::memory_order_relaxed);
    const int64_t stopped = left.load(std::memory_order_relaxed);
    if (one_by_one == 0 && stopped == 0 && waited == 0 && !rp.gv_exact_diagonal_tables)
        return;
    fprintf(stderr, "  memory budget = %ld MiB: %s, %ld group(s) with the strands one after the other, %ld chunk "
                    "worker(s) left the groups to the others, %ld wait(s) for memory\n",
            static_cast<long>(budget / mib),
            rp.gv_exact_diagonal_tables ? "diagonal tables of the indexed length" : "power-of-two diagonal tables",
            static_cast<long>(one_by_one), static_cast<long>(stopped), static_cast<long>(waited));
}
