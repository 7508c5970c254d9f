// The passes of a seed's index build (seed_index.h), shared by the one-pass
// build and the build in ranges. Strand worker only, as the build itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/run_parameters.h"
#include "seeds/feature.h"
#include "seeds/keycode.h"
#include "seeds/seed_index.h"

namespace index_passes {

// keycode_first entries of keycodes without a run.
inline constexpr int64_t excluded = -2;
inline constexpr int64_t not_met = -1;
// Windows ahead whose table entries are prefetched.
inline constexpr int64_t ahead = 16;

// Windows whose keycodes are computed at once: the passes never hold a
// keycode per window of the whole sequence.
inline constexpr int64_t block_windows = 8192;

// The windows of one record, block by block: their keycodes, -1 for none or
// for one in `dropped` (the record's trimmed keycodes, when it is one of a
// group).
struct window_blocks {
    int64_t seed = 0;
    const uint8_t* S = nullptr;
    int64_t windows = 0;
    const std::vector<bool>* dropped = nullptr;
    int32_t keys[block_windows];

    template <class Visit>
    void each(Visit visit)
    {
        each_in(0, windows, visit);
    }
    // The windows [begin, end) only.
    template <class Visit>
    void each_in(int64_t begin, int64_t end, Visit visit)
    {
        for (int64_t from = begin; from < end; from += block_windows) {
            const int64_t nb = std::min(block_windows, end - from);
            ComputeKeycodes(seed, S, from, nb, keys);
            if (dropped != nullptr)
                for (int64_t j = 0; j < nb; ++j)
                    if (keys[j] >= 0 && (*dropped)[static_cast<size_t>(keys[j])])
                        keys[j] = -1;
            visit(from, nb);
        }
    }
};

inline window_blocks& blocks_of(window_blocks& b, int64_t seed, const uint8_t* S, int64_t L)
{
    b.seed = seed;
    b.S = S;
    b.windows = L >= rp.gp_span[seed] ? L - rp.gp_span[seed] + 1 : 0;
    return b;
}

// A key-space table of `entries` cells set to `initial`, on huge pages.
int64_t* new_key_table(int64_t entries, int64_t initial, const char* object);
// Before a build of `seed` (N keycodes): the tables reset, exclusions marked, counts zero.
void prepare_key_tables(feature* f, int64_t seed, int64_t N);
// After it: the counts released.
void release_counts(feature* f, int64_t seed);
// -t: the over-represented keycodes unlisted; returns the positions left.
int64_t trim_overrepresented(feature* f, int64_t seed, int64_t N, int64_t total,
                             std::vector<int32_t>* removed_keys = nullptr);
// The runs' offsets and cursors from the counts; sizes listcompress and
// writes its -1s. Returns whether the form is dense.
template <class pos_t>
bool place_runs(feature* f, int64_t seed, int64_t total, position_list<pos_t>& listcompress);

// Every window end of [begin, end) (plus `start`) at its run's cursor, in
// window order, so each run comes out increasing. A keycode without a run has
// -1 as cursor after a dense build (excluded and trimmed ones included); after
// a sparse one every keycode met was listed, and the others kept a negative
// first entry. `cursor` is f's own table or a range's (seed_index ranges).
template <class pos_t, class cell_t>
void place_positions(const feature* f, int64_t seed, bool dense, window_blocks& b, int64_t begin, int64_t end,
                     int64_t start, cell_t* cursor, position_list<pos_t>& listcompress)
{
    const int64_t n = rp.gp_span[seed] + start;
    const int64_t* first = f->keycode_first[seed];
    pos_t* out = listcompress.data();
    b.each_in(begin, end, [&](int64_t from, int64_t nb) {
        for (int64_t j = 0; j < nb; ++j) {
            if (j + ahead < nb && b.keys[j + ahead] >= 0) {
                __builtin_prefetch(&cursor[b.keys[j + ahead]], 1);
                if (!dense)
                    __builtin_prefetch(&first[b.keys[j + ahead]]);
            }
            const int32_t h = b.keys[j];
            if (h < 0 || (!dense && first[h] < 0) || cursor[h] < 0)
                continue;
            out[cursor[h]++] = static_cast<pos_t>(from + j + n);
        }
    });
}

// CreateKeyList with its windows split into `nb_ranges` ranges side by side.
template <class pos_t>
void build_in_ranges(const uint8_t* S, int64_t L, int64_t seed, position_list<pos_t>& listcompress, feature* f,
                     int64_t nb_ranges);

}  // namespace index_passes
