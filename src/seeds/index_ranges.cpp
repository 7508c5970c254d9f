#include "seeds/index_passes.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/thread_clock.h"

namespace index_passes {

namespace {

// A build split into consecutive ranges of windows, counted and placed side
// by side. Range 0 counts in f's own table, each other range in a table of
// its own (of pos_t: no count or cursor exceeds the positions). The merge
// turns a range's counts into the counts of the ranges before it, and the
// placement of the runs adds the runs' starts: each range's cursors (the run
// of a keycode holds the positions of range 0, then those of range 1, ...),
// so the lists come out as one pass over all windows would write them.
template <class pos_t>
struct window_range {
    int64_t begin = 0, end = 0;
    pos_t* own = nullptr;         // ranges after the first: per keycode
    std::vector<int64_t> listed;  // in order of first meeting in the range, at most keycode_list_max
    int64_t total = 0;
    std::unique_ptr<window_blocks> blocks;
};

template <class pos_t, class cell_t>
void count_range(const feature* f, int64_t seed, window_range<pos_t>& r, cell_t* count)
{
    r.listed.reserve(static_cast<size_t>(keycode_list_max));
    const int64_t* first = f->keycode_first[seed];
    window_blocks& b = *r.blocks;
    b.each_in(r.begin, r.end, [&](int64_t, int64_t nb) {
        for (int64_t j = 0; j < nb; ++j) {
            if (j + ahead < nb && b.keys[j + ahead] >= 0) {
                __builtin_prefetch(&first[b.keys[j + ahead]]);
                __builtin_prefetch(&count[b.keys[j + ahead]], 1);
            }
            const int64_t h = b.keys[j];
            if (h < 0 || first[h] == excluded)
                continue;
            if (count[h]++ == 0 && static_cast<int64_t>(r.listed.size()) < keycode_list_max)
                r.listed.push_back(h);
            r.total++;
        }
    });
}

// The ranges' counts into f's tables as count_keycodes would leave them;
// each later range's table then holds the counts of the ranges before it.
template <class pos_t>
int64_t merge_counts(feature* f, int64_t seed, int64_t N, std::vector<window_range<pos_t>>& ranges)
{
    int64_t* first = f->keycode_first[seed];
    int64_t* count = f->keycode_count[seed];
    int64_t* listed = f->keycode_first_list_pos[seed];
    int64_t nb_listed = 0;
    int64_t total = 0;
    // A keycode first met in range k is listed after every one first met before it.
    for (window_range<pos_t>& r : ranges) {
        total += r.total;
        for (const int64_t h : r.listed) {
            if (nb_listed == keycode_list_max)
                break;
            if (first[h] == not_met) {
                first[h] = 0;
                listed[nb_listed++] = h;
            }
        }
    }
    for (int64_t h = 0; h < N; ++h) {
        int64_t sum = count[h];
        for (size_t k = 1; k < ranges.size(); ++k) {
            const int64_t n = ranges[k].own[h];
            ranges[k].own[h] = static_cast<pos_t>(sum);
            sum += n;
        }
        if (sum > 0 && first[h] == not_met)
            first[h] = 0;
        count[h] = sum;
    }
    f->keycode_first_list_nb[seed] = nb_listed;
    return total;
}

// The cursors of the later ranges from f's (set by place_runs): -1 where the
// keycode has no run.
template <class pos_t>
void range_cursors(const feature* f, int64_t seed, int64_t N, bool dense, std::vector<window_range<pos_t>>& ranges)
{
    const int64_t* cursor = f->keycode_count[seed];
    auto shift = [&](int64_t h) {
        for (size_t k = 1; k < ranges.size(); ++k)
            ranges[k].own[h] = cursor[h] < 0 ? -1 : static_cast<pos_t>(ranges[k].own[h] + cursor[h]);
    };
    if (dense)
        for (int64_t h = 0; h < N; ++h)
            shift(h);
    else
        for (int64_t k = 0; k < f->keycode_first_list_nb[seed]; ++k)
            shift(f->keycode_first_list_pos[seed][k]);
}

}  // namespace

template <class pos_t>
void build_in_ranges(const uint8_t* S, int64_t L, int64_t seed, position_list<pos_t>& listcompress, feature* f,
                     int64_t nb_ranges)
{
    const int64_t N = int64_t{1} << rp.gp_weight[seed];
    prepare_key_tables(f, seed, N);
    f->keycode_first_list_nb[seed] = 0;
    std::vector<window_range<pos_t>> ranges(static_cast<size_t>(nb_ranges));
    const int64_t windows = L >= rp.gp_span[seed] ? L - rp.gp_span[seed] + 1 : 0;
    for (int64_t k = 0; k < nb_ranges; ++k) {
        window_range<pos_t>& r = ranges[static_cast<size_t>(k)];
        r.begin = windows * k / nb_ranges;
        r.end = windows * (k + 1) / nb_ranges;
        r.blocks = std::make_unique<window_blocks>();
        blocks_of(*r.blocks, seed, S, L);
    }
    huge_page_allocator<pos_t> tables;
    uint64_t ticks = run_parts(
        ranges.data(), nb_ranges,
        [&](window_range<pos_t>& r) {
            if (&r == &ranges[0]) {
                count_range(f, seed, r, f->keycode_count[seed]);
                return;
            }
            try {
                r.own = tables.allocate(static_cast<size_t>(N));
            } catch (const std::bad_alloc&) {
                allocation_failed("feature->keycode_count[seed]", "CreateKeyList");
            }
            std::fill(r.own, r.own + N, 0);
            count_range(f, seed, r, r.own);
        },
        [](window_range<pos_t>&) {});
    int64_t total = merge_counts(f, seed, N, ranges);
    total = trim_overrepresented(f, seed, N, total);
    const bool dense = place_runs<pos_t>(f, seed, total, listcompress);
    range_cursors(f, seed, N, dense, ranges);
    ticks += run_parts(
        ranges.data(), nb_ranges,
        [&](window_range<pos_t>& r) {
            if (&r == &ranges[0])
                place_positions(f, seed, dense, *r.blocks, r.begin, r.end, 0, f->keycode_count[seed], listcompress);
            else
                place_positions(f, seed, dense, *r.blocks, r.begin, r.end, 0, r.own, listcompress);
        },
        [&](window_range<pos_t>& r) { tables.deallocate(r.own, 0); });
    release_counts(f, seed);
    add_ticks(f->time_preproc, ticks);
}

template void build_in_ranges<int32_t>(const uint8_t*, int64_t, int64_t, position_list<int32_t>&, feature*, int64_t);
template void build_in_ranges<int64_t>(const uint8_t*, int64_t, int64_t, position_list<int64_t>&, feature*, int64_t);

}  // namespace index_passes
