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

// CreateKeyList with its windows split into `nb_ranges` ranges side by side.
template <class pos_t>
void build_in_ranges(const uint8_t* S, int64_t L, int64_t seed, position_list<pos_t>& listcompress, feature* f,
                     int64_t nb_ranges);

}  // namespace index_passes
