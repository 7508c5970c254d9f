/*
 * Fills the shared offset table, smallest distances first, unless it already has entries.
 */
#include "search/delta_shift.h"

#include "common/checked_alloc.h"
#include "common/run_parameters.h"

void initialise_deltashift()
{
    if (!rp.gv_delta_shift.empty())
        return;
    const int64_t n = 2 * rp.delta + 2;
    checked_resize(rp.gv_delta_shift, static_cast<size_t>(n), "gv_delta_shift", "\"initialise_deltashift\"");
    // For delta 2, n is 6 and the entries are 0, -1, 1, -2, 2, -3, ending at -(delta + 1).
    for (int64_t k = 1; k <= n; k++)
        rp.gv_delta_shift[k - 1] = (k % 2 == 1 ? 1 : -1) * (k / 2);
}
