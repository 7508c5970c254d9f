#include "search/scan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>

#include "common/checked_alloc.h"
#include "common/huge_pages.h"
#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "search/bridge_lanes.h"
#include "search/chain_batch.h"
#include "search/chain_thread.h"
#include "search/dispatch.h"
#include "search/progress.h"
#include "search/record_chains.h"
#include "search/scan_ranges.h"
#include "search/second_records.h"
#include "search/tuple_pool.h"
#include "seeds/seed_index.h"

namespace {

// Margin of the diagonal tables beyond the indexed length (see diagonal_slots).
constexpr int64_t diag_margin = 32772;
// The diagonal tables have a multiple of this many slots.
constexpr int64_t slots_granule = 65536;
// How far ahead in an index run the diagonal slots are prefetched.
constexpr int64_t prefetch_distance = 15;
static_assert(prefetch_distance < listcompress_padding);
// Diagonal slots summed up by one entry of block_max.
constexpr int64_t slots_per_block = 16;
// Entries of a run fetched ahead of the hit loop, at most.
constexpr int64_t max_run_prefetch = 256;
// Positions in flight in the prefetch pipeline of the hit loop.
constexpr int64_t pipeline_depth = 4;
// Pieces of the diagonal tables filled side by side, at most.
constexpr int64_t max_table_fills = 4;
// Indexed bases per range of a build split into ranges, at least.
constexpr int64_t min_range_bases = int64_t{1} << 19;

// A prefetch that stays. GCC takes __builtin_prefetch for an operation without
// effect and deletes a loop that does nothing else (a loop without effect may
// be assumed to end); the empty volatile asm is an effect it must keep.
inline void prefetch_read(const void* address)
{
    __builtin_prefetch(address);
    asm volatile("");
}
inline void prefetch_write(const void* address)
{
    __builtin_prefetch(address, 1);
    asm volatile("");
}

// A diagonal slot: the stored end (position + base) shifted left by one, its
// low bit set when the slot's tuple reference is valid; -1 when never written.
// A lone hit thus writes nothing but its slot.
template <class pos_t>
pos_t slot_entry(int64_t stored_end, bool linked)
{
    return static_cast<pos_t>((stored_end << 1) | static_cast<int64_t>(linked));
}

// The slot of a diagonal `k` away from the one on slot `slot` (|k| < slots).
inline int64_t slot_beside(int64_t slot, int64_t k, int64_t slots)
{
    const int64_t x = slot + k;
    return x < 0 ? x + slots : (x >= slots ? x - slots : x);
}
// The same for k <= 0 (the hit loop's one-sided case): with exact tables,
// x + slots when the sign bit of x is set, without a branch; with a power of
// two of slots, a mask.
template <bool exact>
inline int64_t slot_below(int64_t slot, int64_t k, int64_t slots)
{
    const int64_t x = slot + k;
    if constexpr (exact)
        return x + (slots & (x >> 63));
    else
        return x & (slots - 1);
}
// And for k >= 0.
template <bool exact>
inline int64_t slot_above(int64_t slot, int64_t k, int64_t slots)
{
    if constexpr (exact) {
        const int64_t x = slot + k - slots;
        return x + (slots & (x >> 63));
    } else {
        return (slot + k) & (slots - 1);
    }
}

// Links a new list holding `t` after the last one of f's chain, then
// publishes it. The list comes from the pool of `pools`, the scanning feature
// (a record of a group has a chain, but the scan's records come from the
// group's feature).
void append_list(feature* pools, feature* f, tuple* t)
{
    tuple_list* list = CreateTupleList(pools);
    list->tuples = t;
    tuple_list* last = f->tl_last.load(std::memory_order_relaxed);
    last->next.store(list, std::memory_order_release);
    f->tl_last.store(list, std::memory_order_release);
}

// Ungapped score of the hit (i, v) extended both ways under the X-drop rule:
// rightward from the window end, leftward from it through the window itself.
// Returns the score and the extended ends [B, E) on S2.
int64_t single_hit_score(const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, int64_t i, int64_t v,
                         int64_t& B, int64_t& E)
{
    int64_t* const* sigma = rp.substitution_table;
    const int64_t X = rp.gp_xdrop;
    int64_t best = 0;
    E = v;
    if (v < L2 && i < L1) {
        int64_t sum = 0;
        const int64_t room = std::min(L2 - v, L1 - i);
        for (int64_t k = 0; k < room; ++k) {
            sum += sigma[S1[i + k]][S2[v + k]];
            if (sum > best) {
                best = sum;
                E = v + k + 1;
            } else if (sum < -(X + best)) {
                break;
            }
        }
    }
    int64_t best_left = 0;
    B = v;
    if (v > 0 && i > 0) {
        int64_t sum = 0;
        const int64_t room = std::min(v, i);
        for (int64_t k = 1; k <= room; ++k) {
            sum += sigma[S1[i - k]][S2[v - k]];
            if (sum > best_left) {
                best_left = sum;
                B = v - k;
            } else if (sum < -(X + best_left)) {
                break;
            }
        }
    }
    return best + best_left;
}

}  // namespace

template <class T>
void slot_table<T>::reserve(size_t n, const char* object, const char* function)
{
    release();
    cells = static_cast<T*>(allocate_huge_pages(n * sizeof(T)));
    if (cells == nullptr)
        allocation_failed(object, function);
    size = n;
}

template <class T>
void slot_table<T>::fill(T value)
{
    fill_range(0, size, value);
}

template <class T>
void slot_table<T>::fill_range(size_t from, size_t to, T value)
{
    std::fill(cells + from, cells + to, value);
}

template <class T>
void slot_table<T>::release()
{
    std::free(cells);
    cells = nullptr;
    size = 0;
}

template struct slot_table<int32_t>;
template struct slot_table<int64_t>;

scan_variant self_variant(int64_t len)
{
    return {-rp.gp_tandem, 1, 0, 0, 0, len};
}

scan_variant self_reverse_variant(int64_t len)
{
    return {len, -1, 1, len, 0, len};
}

scan_variant assemble_variant(int64_t len, int64_t chunk_start, int64_t total)
{
    return {INT64_MAX / 2, 0, 1, len, chunk_start, total};
}

bool compact_slot_entries()
{
    return rp.gp_hit_criterion != 1 && block_codes::fits(rp.rho, rp.gp_span_max);
}

bool positions_fit_32(int64_t indexed_len, int64_t longest_scanned)
{
    // A slot holds twice a scanned end plus a base below the longest chunk +
    // rho; next_scanned_chunk starts the base again from 0 before it overflows.
    const int64_t room = INT32_MAX / 2 - 2 * (rp.rho + 2);
    return indexed_len < room && longest_scanned < room / 2;
}

int64_t diagonal_slots(int64_t indexed_len, bool exact)
{
    // Every diagonal live at once (within seq_len + rho + delta of the scan
    // position) folds onto its own slot: diagonal d on slot d mod slots.
    const int64_t least = indexed_len + rp.rho + rp.delta + diag_margin + 2;
    if (exact)
        return (least + slots_granule - 1) / slots_granule * slots_granule;
    int64_t slots = 2;
    while (slots < least)
        slots *= 2;
    return slots;
}

namespace {

// The feature's chain of tuple lists starts with an empty head, kept for its life.
void open_chain(feature* f)
{
    if (f->tl_first != nullptr)
        return;
    tuple_list* head = CreateTupleList(f, "tl");
    f->tl_first = head;
    f->tl_last.store(head, std::memory_order_relaxed);
}

// The diagonal tables, left unwritten: fill_diagonal_tables then sets every
// slot to -1, in `pieces` that may run side by side.
template <class pos_t>
void reserve_diagonal_tables(scan_tables<pos_t>& st)
{
    const size_t slots = static_cast<size_t>(st.diag_slots);
    st.linked.open(rp.rho + 1);
    st.base = 0;
    st.compact = compact_slot_entries();
    if (!st.compact) {
        st.last_pos.reserve(slots, "last_tuple_pos_with_diag", "errmessage");
        st.block_max.reserve(slots / slots_per_block, "last_tuple_pos_with_diag", "errmessage");
        return;
    }
    st.recent.open(rp.rho, rp.gp_span_max, st.base);
    st.codes.open(st.diag_slots, rp.rho, rp.gp_span_max, st.base);
}

template <class pos_t>
void fill_diagonal_tables(scan_tables<pos_t>& st, int64_t piece, int64_t pieces)
{
    for (slot_table<pos_t>* t : {&st.last_pos, &st.block_max}) {
        const auto bound = [&](int64_t k) { return t->size * static_cast<size_t>(k) / static_cast<size_t>(pieces); };
        t->fill_range(bound(piece), bound(piece + 1), static_cast<pos_t>(-1));
    }
}

template <class pos_t>
void allocate_diagonal_tables(scan_tables<pos_t>& st)
{
    reserve_diagonal_tables(st);
    fill_diagonal_tables(st, 0, 1);
}

}  // namespace

template <class pos_t>
void open_scan(scan_tables<pos_t>& st, feature* f, int64_t diag_offset)
{
    st.f = f;
    f->last_clock = thread_cpu_ticks();
    open_chain(f);
    f->diag_offset = diag_offset;
    prepare_bridge_lanes(f->lanes);
    ReclaimReleased(f);

    st.exact_slots = rp.gv_exact_diagonal_tables;
    st.diag_slots = diagonal_slots(f->seq_len, st.exact_slots);
    // The seeds' indexes are independent: with processors to spare (the chain
    // threads' share, idle until the scan starts) they are built side by side,
    // and beside them the diagonal tables take their first value: the first
    // touch of fresh pages costs about as much as a build.
    const int64_t builds = ChainWorkers() > 1 ? std::min(rp.gp_nb_seeds, ChainWorkers()) : 1;
    const int64_t fills = std::clamp<int64_t>(ChainWorkers() - builds, 1, max_table_fills);
    // Each build splits its windows among its share of the strand's
    // processors (the scan's own and its chain threads').
    const int64_t ranges =
        PoolWorkers() > 0 ? std::max<int64_t>(1, std::min((ChainWorkers() + 1) / builds, f->seq_len / min_range_bases))
                          : 1;
    int64_t parts[max_seeds + max_table_fills];
    for (int64_t k = 0; k < builds + fills; ++k)
        parts[k] = k;
    reserve_diagonal_tables(st);
    const uint64_t build_ticks = run_parts(
        parts, builds + fills,
        [&](int64_t part) {
            if (part >= builds) {
                fill_diagonal_tables(st, part - builds, fills);
                return;
            }
            for (int64_t s = part; s < rp.gp_nb_seeds; s += builds)
                if (f->group != nullptr)
                    CreateGroupKeyList<pos_t>(*f->group, s, st.index[s], f);
                else
                    CreateKeyList<pos_t>(f->seq, f->seq_len, s, st.index[s], f, ranges);
        },
        [](int64_t) {});

    add_ticks(f->time_preproc, build_ticks);
    charge_time(f, f->time_preproc);
    f->scan_pos.store(0, std::memory_order_relaxed);
}

template <class pos_t>
void open_side_scan(scan_tables<pos_t>& hs, const scan_tables<pos_t>& st, feature* h, bool same_layout)
{
    hs.f = h;
    h->last_clock = thread_cpu_ticks();
    open_chain(h);
    ReclaimReleased(h);
    // The smaller tables that fold a little slower: the side range runs
    // beside the first one, whose tables are held at the same time.
    hs.exact_slots = same_layout ? st.exact_slots : true;
    hs.diag_slots = same_layout ? st.diag_slots : diagonal_slots(st.f->seq_len, true);
    hs.shared_index = st.shared_index != nullptr ? st.shared_index : st.index;
    allocate_diagonal_tables(hs);
    charge_time(h, h->time_preproc);
}

template <class pos_t>
void next_scanned_chunk(scan_tables<pos_t>& st, int64_t previous_len, int64_t next_len)
{
    // Every entry of the previous chunk is at most base + previous_len; the
    // tests of the next chunk need more than that plus rho.
    const int64_t next_base = st.base + previous_len + rp.rho + 2;
    if (next_base + next_len + rp.rho + 2 < static_cast<int64_t>(std::numeric_limits<pos_t>::max() / 2)) {
        st.base = next_base;
        return;
    }
    // Tuple references are only read through a linked slot entry.
    if (st.compact) {
        st.recent.reset(0);
        st.codes.reset(0);
    } else {
        st.last_pos.fill(static_cast<pos_t>(-1));
        st.block_max.fill(static_cast<pos_t>(-1));
    }
    st.linked.clear();
    st.base = 0;
}

namespace {

// What every hit of one scanned sequence reads, and the counters it moves.
template <class pos_t>
struct hit_context {
    feature* f;
    const uint8_t* S1;
    int64_t L1;
    const uint8_t* S2;
    int64_t L2;
    pos_t* last_pos;
    pos_t* block_max;
    recent_slots<pos_t>* recent;
    block_codes* codes;
    linked_slots* linked;
    int64_t slots;  // of each table (diag_slots)
    int64_t base;
    int64_t rho;
    int64_t span_min;
    // Neighbour search in the order 0, -1, +1, ..., -delta, +delta. The test
    // G - F >= i - diag_offset - rho on the shifted diagonal F = d + shift reads
    // G >= v + shift - rho, so each shift carries its extra demand.
    int64_t nb_shifts;
    const int64_t* shift;
    const int64_t* extra;
    // With -c 1 the single-hit test compares with min_ungapped_score, which the
    // chain thread may raise (-O limit). The scan reads a copy refreshed only
    // where it has waited for the chain thread, so what it finds does not depend on how
    // far that thread has got.
    int64_t single_hit_threshold;
    // With a group of records: every hit's chains go to its record.
    record_group* group = nullptr;
    int64_t nb_tests = 0, nb_passed = 0, nb_chains = 0;
};

// The record a hit at window end i (virtual with a group) belongs to: the
// feature that takes its chains, its letters, where it starts and the shift
// from the diagonals of the tables to its own.
struct hit_owner {
    feature* f;
    const uint8_t* S1;
    int64_t L1;
    int64_t start;
    int64_t shift;
    int64_t single_hit_threshold;
};

template <class pos_t>
hit_owner owner_of(const hit_context<pos_t>& c, int64_t i)
{
    if (c.group == nullptr)
        return {c.f, c.S1, c.L1, 0, 0, c.single_hit_threshold};
    const int64_t k = c.group->record_at(i);
    feature* r = c.group->records[static_cast<size_t>(k)];
    return {r,
            r->seq,
            r->seq_len,
            c.group->start[static_cast<size_t>(k)],
            c.group->shift[static_cast<size_t>(k)],
            c.group->single_hit_threshold[static_cast<size_t>(k)]};
}

template <class pos_t, bool compact>
inline pos_t slot_value(const hit_context<pos_t>& c, int64_t slot)
{
    if constexpr (compact)
        return c.recent->get(slot);
    else
        return c.last_pos[slot];
}

template <class pos_t, bool compact = false>
inline void write_slot(hit_context<pos_t>& c, int64_t slot, pos_t entry)
{
    if constexpr (compact) {
        c.recent->put(slot, entry);
        c.codes->mark(slot);
        return;
    }
    c.last_pos[slot] = entry;
    pos_t& most = c.block_max[static_cast<uint64_t>(slot) / slots_per_block];
    most = std::max(most, entry);
}

// The hit ending at v on diagonal d when the block maxima show a recent hit near
// it: finds the earlier hit it joins and grows the chain. Returns false when
// none of the neighbour slots holds one after all.
template <class pos_t, bool exact, bool compact>
[[gnu::noinline]] bool join_nearby(hit_context<pos_t>& c, int64_t v, int64_t d, int64_t dslot, int64_t n, int64_t lo,
                                   int64_t hi)
{
    // The slot of diagonal F, whose offset from d lies within delta.
    auto slot_of = [&](int64_t F) {
        if constexpr (exact)
            return slot_beside(dslot, F - d, c.slots);
        else
            return F & (c.slots - 1);
    };
    const int64_t vs = v + c.base;
    // Most hits that get here grow the chain of their own diagonal: its
    // tuple's bucket is wanted once the slots below are read.
    c.linked->prefetch(dslot);
    // The neighbour range of the hit's record as if it were indexed alone: a
    // group's record (found only once a neighbour is) narrows the range of
    // the tables, and the search goes on past a neighbour outside it.
    hit_owner o{};
    bool owned = c.group == nullptr;
    if (owned)
        o = owner_of(c, 0);
    int64_t F = 0, G = 0, k = 0;
    for (; k < c.nb_shifts; ++k) {
        F = d + c.shift[k];
        if (F < lo || F > hi)
            continue;
        G = slot_value<pos_t, compact>(c, slot_of(F)) >> 1;
        if (G < 0 || G < vs - c.rho + c.extra[k])
            continue;
        if (!owned) {
            o = owner_of(c, v + c.f->diag_offset - d);
            lo += o.shift;
            hi += o.shift - (c.L1 - o.L1);
            owned = true;
            if (F < lo || F > hi)
                continue;
        }
        break;
    }
    if (k == c.nb_shifts)
        return false;

    // The earlier hit was alone: it becomes the chain's first tuple.
    feature* const f = o.f;
    const int64_t fslot = slot_of(F);
    const int64_t now = v - n + c.base;
    tuple* T;
    if (const pos_t entry = slot_value<pos_t, compact>(c, fslot); (entry & 1) == 0) {
        ++c.nb_chains;
        T = CreateTuple(c.f, G - c.base, F - o.shift, c.span_min);
        append_list(c.f, f, T);
        c.linked->put(fslot, G, T, now);
        write_slot<pos_t, compact>(c, fslot, static_cast<pos_t>(entry | 1));
    } else {
        T = c.linked->find(fslot);
    }
    // Grow the tuple of diagonal d that this window overlaps or touches, or
    // append a new one to the list.
    const int64_t own_d = d - o.shift;
    for (tuple* X = T;; X = X->next) {
        if (X->diag == own_d) {
            const int64_t e = X->end2.load(std::memory_order_relaxed);
            if (v - e <= n + 1) {
                if (v >= e) {
                    X->size += v - e;
                    X->end2.store(v, std::memory_order_relaxed);
                    // The slot now holds X's end, so it refers to X: an older
                    // reference could name a tuple of a list the chain thread
                    // has already taken.
                    c.linked->put(dslot, vs, X, now);
                    write_slot<pos_t, compact>(c, dslot, slot_entry<pos_t>(vs, true));
                }
                return true;
            }
        }
        if (X->next == nullptr) {
            tuple* Y = CreateTuple(c.f, v, own_d, n);
            // The chain thread may be walking this open list (atomic reads).
            std::atomic_ref<tuple*>(X->next).store(Y, std::memory_order_relaxed);
            c.linked->put(dslot, vs, Y, now);
            write_slot<pos_t, compact>(c, dslot, slot_entry<pos_t>(vs, true));
            return true;
        }
    }
}

// -c 1: a hit with no earlier one nearby starts a chain when its ungapped
// score passes; otherwise it is recorded as a lone first hit.
template <class pos_t>
[[gnu::noinline]] void single_or_lone(hit_context<pos_t>& c, int64_t p, int64_t i, int64_t v, int64_t d,
                                      int64_t dslot)
{
    const int64_t D = c.last_pos[dslot] >> 1;
    if (D < 0 || D < p + c.base - c.rho) {
        ++c.nb_tests;
        int64_t B, E;
        const hit_owner o = owner_of(c, i);
        if (single_hit_score(o.S1, o.L1, c.S2, c.L2, i - o.start, v, B, E) > o.single_hit_threshold) {
            ++c.nb_passed;
            ++c.nb_chains;
            tuple* t = CreateTuple(c.f, E, d - o.shift, E - B);
            append_list(c.f, o.f, t);
            c.linked->put(dslot, E + c.base, t, p + c.base);
            write_slot(c, dslot, slot_entry<pos_t>(E + c.base, true));
            return;
        }
    }
    write_slot(c, dslot, slot_entry<pos_t>(v + c.base, false));
}

// The hit loop. `narrow`: the 2 delta + 1 neighbour diagonals of a hit lie in
// at most two blocks of slots. `exact`: the tables are not a power of two of
// slots (scan_tables::exact_slots). `compact`: the entries are kept in
// recent_slots and block_codes (scan_tables::compact, never with -c 1).
template <class pos_t, bool narrow, bool single_hit, bool exact, bool compact>
void scan_loop(scan_tables<pos_t>& st, hit_context<pos_t>& c, const scan_variant& var, int64_t from, int64_t to,
               std::vector<chain_mark>* marks)
{
    feature* const f = st.f;
    const uint8_t* const S2 = c.S2;
    const int64_t L2 = c.L2;
    const int64_t nb_seeds = rp.gp_nb_seeds;
    const int64_t rho = c.rho;
    const int64_t delta = rp.delta;
    const int64_t off = f->diag_offset;
    const int64_t slots = c.slots;
    const int64_t base = c.base;
    static_assert(!(compact && single_hit));
    pos_t* const last_pos = c.last_pos;
    const pos_t* const block_max = c.block_max;
    recent_slots<pos_t>& rs = *c.recent;
    block_codes& codes = *c.codes;
    const position_list<pos_t>* const lists = st.shared_index != nullptr ? st.shared_index : st.index;

    // Memory is the cost of a hit: the key-space entry, the run, the diagonal
    // slots. Each is prefetched a position ahead of its use: keycodes three
    // positions ahead, their runs two ahead, the first slots of a run one ahead.
    int64_t keycode_ring[pipeline_depth][max_seeds];
    auto keycodes_at = [&](int64_t q) {
        int64_t* keys = keycode_ring[q % pipeline_depth];
        for (int64_t s = 0; s < nb_seeds; ++s) {
            keys[s] = q <= L2 - rp.gp_span[s] ? ComputeKeycode(s, S2, q) : no_keycode;
            if (keys[s] >= 0)
                __builtin_prefetch(&f->keycode_first[s][keys[s]]);
        }
    };
    constexpr int64_t line_entries = 64 / sizeof(pos_t);
    auto prefetch_runs = [&](int64_t q) {
        const int64_t* keys = keycode_ring[q % pipeline_depth];
        for (int64_t s = 0; s < nb_seeds; ++s) {
            if (keys[s] < 0)
                continue;
            const int64_t start = f->keycode_first[s][keys[s]];
            if (start < 0)
                continue;
            // Most hits lie in the longer runs: a dense run is fetched whole
            // (up to a bound), a sparse one, whose end is unknown, two lines.
            const int64_t stop = f->keycode_first[s][keys[s] + 1];
            const int64_t length = stop > start ? std::min(stop - start, max_run_prefetch) : line_entries + 1;
            const pos_t* run = lists[s].data() + start;
            for (int64_t k = 0; k < length; k += line_entries)
                prefetch_read(run + k);
            prefetch_read(run + length - 1);
        }
    };
    // With exact tables, the slot of the diagonal v + off of each seed's
    // window at the current position, kept without a division: a hit's slot
    // is then that less i. (With a power of two, the mask does it.)
    int64_t folded[max_seeds];
    for (int64_t s = 0; s < nb_seeds; ++s)
        folded[s] = (from + rp.gp_span[s] + off) % slots;
    // The slot a hit writes and its block maximum. (Its neighbours' slots are
    // read only after the block maxima show a recent hit; fetching their lines
    // too for every hit costs more than it saves.)
    auto prefetch_hit = [&](int64_t slot) {
        if constexpr (compact) {
            prefetch_write(rs.address(slot));
            prefetch_read(codes.address(slot));
        } else {
            prefetch_write(&last_pos[slot]);
            prefetch_read(&block_max[static_cast<uint64_t>(slot) / slots_per_block]);
        }
    };
    // `ahead`: positions from the current one to q.
    auto prefetch_slots = [&](int64_t q, int64_t ahead) {
        const int64_t* keys = keycode_ring[q % pipeline_depth];
        for (int64_t s = 0; s < nb_seeds; ++s) {
            if (keys[s] < 0 || f->keycode_first[s][keys[s]] < 0)
                continue;
            const pos_t* entry = lists[s].data() + f->keycode_first[s][keys[s]];
            const int64_t vo = exact ? slot_beside(folded[s], ahead, slots) : q + rp.gp_span[s] + off;
            for (int64_t k = 0; k < prefetch_distance; ++k)
                prefetch_hit(slot_below<exact>(vo, -entry[k], slots));
        }
    };
    for (int64_t q = from; q < from + pipeline_depth - 1 && q < L2; ++q)
        keycodes_at(q);
    for (int64_t q = from; q < from + pipeline_depth - 2 && q < L2; ++q)
        prefetch_runs(q);
    if (from < L2)
        prefetch_slots(from, 0);

    int64_t nb_hits = 0;

    for (int64_t p = from; p < to; ++p) {
        f->scan_pos.store(p, std::memory_order_relaxed);
        if constexpr (compact) {
            rs.advance(p + base);
            codes.advance(p + base);
        }
        if (p + pipeline_depth - 1 < L2)
            keycodes_at(p + pipeline_depth - 1);
        if (p + pipeline_depth - 2 < L2)
            prefetch_runs(p + pipeline_depth - 2);
        if (p + 1 < L2)
            prefetch_slots(p + 1, 1);
        const int64_t* keys = keycode_ring[p % pipeline_depth];

        for (int64_t s = 0; s < nb_seeds; ++s) {
            const int64_t h = keys[s];
            if (h < 0)
                continue;
            const int64_t n = rp.gp_span[s];
            const int64_t* first = f->keycode_first[s];
            const int64_t run_start = first[h];
            const int64_t run_stop = first[h + 1];
            if (run_start < 0 || run_start == run_stop)
                continue;
            const pos_t* const positions = lists[s].data();
            const pos_t* const run = positions + run_start;
            // A sparse run ends at its -1; only a dense run ends at the next one's start.
            const pos_t* const run_end = run_stop > run_start ? positions + run_stop : nullptr;
            const int64_t v = p + n;
            const int64_t vo = v + off;
            const int64_t vo_slot = exact ? folded[s] : vo;
            const int64_t recent = v + base - rho;
            const pos_t lone = slot_entry<pos_t>(v + base, false);
            const int64_t limit = var.limit_base + var.limit_slope * v;
            const int64_t lo = var.lo_slope * v;
            const int64_t hi = p + var.hi_offset;
            [[maybe_unused]] const uint8_t reach = compact ? codes.reach_of(recent) : 0;
            // Whether the block of `slot` may hold an entry at or after `recent`.
            const auto block_recent = [&](int64_t slot) {
                const uint64_t block = static_cast<uint64_t>(slot) / slots_per_block;
                if constexpr (compact)
                    return codes.may_hold(block, reach);
                else
                    return (block_max[block] >> 1) >= recent;
            };

            // Prefetching stops at the run's end: what lies beyond belongs to
            // another keycode.
            const pos_t* const run_last = run_end != nullptr ? run_end : run + max_run_prefetch;
            const pos_t* entry = run;
            for (; entry != run_end; ++entry) {
                const int64_t i = *entry;
                if (i < 0 || i >= limit)
                    break;
                // The block maxima outgrow the second-level cache on genomes of
                // a few megabases: they are fetched ahead with the slots.
                if (entry + prefetch_distance < run_last)
                    prefetch_hit(slot_below<exact>(vo_slot, -entry[prefetch_distance], slots));
                const int64_t d = vo - i;
                const int64_t dslot = slot_below<exact>(vo_slot, -i, slots);

                // A nearby earlier hit, within rho on both sequences? Most hits
                // have none, which the block maxima (a table small enough to
                // stay in cache) show without reading the slots. d itself lies
                // in [lo, hi] (i is a window end within S1).
                bool near = false;
                if constexpr (narrow) {
                    // The blocks of d - delta and d + delta cover the clamped
                    // range too; the clamp only matters to the search itself.
                    near = block_recent(slot_below<exact>(dslot, -delta, slots)) ||
                           block_recent(slot_above<exact>(dslot, delta, slots));
                } else {
                    const int64_t a = std::max(d - delta, lo);
                    const int64_t b = std::min(d + delta, hi);
                    for (int64_t x = a; x <= b && !near; x = (x | (slots_per_block - 1)) + 1)
                        near = block_recent(slot_beside(dslot, x - d, slots));
                }
                if (near && join_nearby<pos_t, exact, compact>(c, v, d, dslot, n, lo, hi))
                    continue;
                // None: a lone first hit, unless it passes the single-hit test.
                if constexpr (single_hit)
                    single_or_lone(c, p, i, v, d, dslot);
                else
                    write_slot<pos_t, compact>(c, dslot, lone);
            }
            nb_hits += entry - run;
        }

        if ((p & (chain_period - 1)) == 0 && marks != nullptr) {
            // A range of a split scan: its hand-overs are made once it is taken.
            if (p != 0)
                marks->push_back({p, f->tl_last.load(std::memory_order_relaxed)});
        } else if ((p & (chain_period - 1)) == 0) {
            ShowProgress(var.progress_start + p, var.progress_total, f);
            charge_time(f, f->time_hits);
            // The single-hit test reads the threshold as the dispatches handed
            // over so far have left it: the scan waits for them.
            if constexpr (single_hit) {
                WaitForChains(f);
                c.single_hit_threshold = f->min_ungapped_score.load(std::memory_order_relaxed);
                if (c.group != nullptr)
                    RefreshRecordThresholds(*c.group);
            }
            if (p != 0)
                HandOverChains(f, p);
            charge_time(f, f->time_align);
        }
        if constexpr (exact)
            for (int64_t s = 0; s < nb_seeds; ++s)
                folded[s] = slot_above<true>(folded[s], 1, slots);
    }

    f->nb_single_hit += nb_hits;
}

template <class pos_t, bool exact>
void run_scan_loop(scan_tables<pos_t>& st, hit_context<pos_t>& c, const scan_variant& var, bool narrow,
                   int64_t from, int64_t to, std::vector<chain_mark>* marks)
{
    if (st.compact)
        narrow ? scan_loop<pos_t, true, false, exact, true>(st, c, var, from, to, marks)
               : scan_loop<pos_t, false, false, exact, true>(st, c, var, from, to, marks);
    else if (rp.gp_hit_criterion == 1)
        narrow ? scan_loop<pos_t, true, true, exact, false>(st, c, var, from, to, marks)
               : scan_loop<pos_t, false, true, exact, false>(st, c, var, from, to, marks);
    else
        narrow ? scan_loop<pos_t, true, false, exact, false>(st, c, var, from, to, marks)
               : scan_loop<pos_t, false, false, exact, false>(st, c, var, from, to, marks);
}

}  // namespace

template <class pos_t>
void scan_positions(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var, bool wait)
{
    feature* const f = st.f;
    f->scan_seq = S2;
    f->scan_len = L2;
    if (!ScanRanges(st, S2, L2, var))
        scan_span(st, S2, L2, var, 0, L2, nullptr);
    ShowProgress(var.progress_start + L2, var.progress_total, f);
    charge_time(f, f->time_hits);
    if (wait)
        WaitForChains(f);
}

template <class pos_t>
void scan_span(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var, int64_t from,
               int64_t to, std::vector<chain_mark>* marks)
{
    feature* const f = st.f;
    const int64_t nb_shifts = 2 * rp.delta + 1;
    std::vector<int64_t> shift(rp.gv_delta_shift.begin(), rp.gv_delta_shift.begin() + nb_shifts);
    std::vector<int64_t> extra(static_cast<size_t>(nb_shifts));
    for (int64_t k = 0; k < nb_shifts; ++k)
        extra[k] = std::max<int64_t>(shift[k], 0);

    hit_context<pos_t> c{f,
                         f->seq,
                         f->seq_len,
                         S2,
                         L2,
                         st.last_pos.data(),
                         st.block_max.data(),
                         &st.recent,
                         &st.codes,
                         &st.linked,
                         st.diag_slots,
                         st.base,
                         rp.rho,
                         rp.gp_span_min,
                         nb_shifts,
                         shift.data(),
                         extra.data(),
                         f->min_ungapped_score.load(std::memory_order_relaxed)};
    c.group = f->group;
    if (c.group != nullptr)
        RefreshRecordThresholds(*c.group);
    const bool narrow = nb_shifts <= slots_per_block;
    if (st.exact_slots)
        run_scan_loop<pos_t, true>(st, c, var, narrow, from, to, marks);
    else
        run_scan_loop<pos_t, false>(st, c, var, narrow, from, to, marks);

    f->nb_single_hit_tests += c.nb_tests;
    f->nb_single_hit_ext += c.nb_passed;
    f->nb_chains_built += c.nb_chains;
}

template <class pos_t>
void close_scanned_sequence(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant&)
{
    feature* const f = st.f;
    f->chain_chunk = f->scan_chunk;
    DispatchChains(f->seq, f->seq_len, S2, L2, true, f);
    ReclaimReleased(f);
    charge_time(f, f->time_align);
}

template <class pos_t>
void scan_records(scan_tables<pos_t>& st, const dna_file& second, int64_t from, int64_t to, bool fresh)
{
    feature* const f = st.f;
    for (int64_t c = from; c < to; ++c) {
        const int64_t chunk_len = second.chunksize[c];
        if (c > from || !fresh) {
            next_scanned_chunk(st, second.chunksize[c - 1], chunk_len);
            charge_time(f, f->time_preproc);
        }
        f->scan_chunk = c;
        if (f->group != nullptr)
            for (feature* r : f->group->records)
                r->scan_chunk = c;
        f->scan_pos.store(0, std::memory_order_relaxed);
        const uint8_t* S2 = second.data.data() + second.chunkstart[c];
        const scan_variant var = assemble_variant(f->seq_len, second.chunkstart[c], second.size);
        // The chain thread ends a record while the scan goes on with the next.
        const bool hand_over_end = c + 1 < to && RecordEndsHandedOver(f);
        scan_positions(st, S2, chunk_len, var, !hand_over_end);
        if (hand_over_end)
            HandOverRecordEnd(f);
        else
            close_scanned_sequence(st, S2, chunk_len, var);
    }
}

template <class pos_t>
void close_scan(scan_tables<pos_t>& st)
{
    for (auto& positions : st.index)
        position_list<pos_t>().swap(positions);
    st.last_pos.release();
    st.block_max.release();
    st.recent.release();
    st.codes.release();
    st.linked.release();
    st.f->lanes.ready = false;
    charge_time(st.f, st.f->time_preproc);
}

#define VESK_SCAN_INSTANCES(pos_t)                                                                       \
    template void open_scan<pos_t>(scan_tables<pos_t>&, feature*, int64_t);                              \
    template void next_scanned_chunk<pos_t>(scan_tables<pos_t>&, int64_t, int64_t);                      \
    template void scan_positions<pos_t>(scan_tables<pos_t>&, const uint8_t*, int64_t, const scan_variant&, bool); \
    template void scan_span<pos_t>(scan_tables<pos_t>&, const uint8_t*, int64_t, const scan_variant&, int64_t,  \
                                   int64_t, std::vector<chain_mark>*);                                  \
    template void close_scanned_sequence<pos_t>(scan_tables<pos_t>&, const uint8_t*, int64_t,            \
                                                const scan_variant&);                                    \
    template void close_scan<pos_t>(scan_tables<pos_t>&);                                                \
    template void scan_records<pos_t>(scan_tables<pos_t>&, const dna_file&, int64_t, int64_t, bool);     \
    template void open_side_scan<pos_t>(scan_tables<pos_t>&, const scan_tables<pos_t>&, feature*, bool);
VESK_SCAN_INSTANCES(int32_t)
VESK_SCAN_INSTANCES(int64_t)
#undef VESK_SCAN_INSTANCES

namespace {

template <class pos_t>
void scan_self(const uint8_t* indexed, const uint8_t* scanned, int64_t len, int64_t diag_offset,
               const scan_variant& var, feature* f)
{
    f->seq = indexed;
    f->seq_len = len;
    scan_tables<pos_t> st;
    open_scan(st, f, diag_offset);
    scan_positions(st, scanned, len, var);
    close_scanned_sequence(st, scanned, len, var);
    close_scan(st);
}

template <class pos_t>
void assemble(const uint8_t* seq, int64_t len, const dna_file& second, feature* f)
{
    f->seq = seq;
    f->seq_len = len;
    scan_tables<pos_t> st;
    open_scan(st, f, f->seq_len);
    ScanSecondRecords(st, second);
    // scan_chunk counts the chunks scanned once the last is done.
    f->scan_chunk = second.nbchunks;
    close_scan(st);
}

}  // namespace

void ScanSelf(const uint8_t* seq, int64_t len, feature* f)
{
    if (positions_fit_32(len, len))
        scan_self<int32_t>(seq, seq, len, 0, self_variant(len), f);
    else
        scan_self<int64_t>(seq, seq, len, 0, self_variant(len), f);
}

void ScanSelfReverse(const uint8_t* rev, const uint8_t* fwd, int64_t len, feature* f)
{
    if (positions_fit_32(len, len))
        scan_self<int32_t>(rev, fwd, len, len, self_reverse_variant(len), f);
    else
        scan_self<int64_t>(rev, fwd, len, len, self_reverse_variant(len), f);
}

void Assemble(const uint8_t* seq, int64_t len, const dna_file& second, feature* f)
{
    int64_t longest = 0;
    for (int64_t c = 0; c < second.nbchunks; ++c)
        longest = std::max(longest, second.chunksize[c]);
    if (positions_fit_32(len, longest))
        assemble<int32_t>(seq, len, second, f);
    else
        assemble<int64_t>(seq, len, second, f);
}
