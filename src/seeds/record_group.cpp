#include "seeds/record_group.h"

#include <algorithm>

#include "common/run_parameters.h"

void record_group::index_blocks()
{
    block_record.resize(static_cast<size_t>((length >> block_shift) + 1));
    int64_t k = 0;
    for (size_t b = 0; b < block_record.size(); ++b) {
        const auto first = static_cast<int64_t>(b) << block_shift;
        while (k + 1 < static_cast<int64_t>(start.size()) && start[static_cast<size_t>(k + 1)] <= first)
            ++k;
        block_record[b] = static_cast<int32_t>(k);
    }
}

// A hit of one record and a slot entry of another meet only when their
// first-sequence points lie within rho + delta + the longest span of each
// other (a single-hit extension end stays inside its record): a wider gap
// keeps them apart, with room to spare.
int64_t record_gap()
{
    int64_t longest = 0;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s)
        longest = std::max(longest, rp.gp_span[s]);
    return rp.rho + rp.delta + 2 * longest + 64;
}
