#include "seeds/record_group.h"

#include <algorithm>

#include "common/run_parameters.h"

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
