// Re-alignment of an MA's columns: the MA is cut at its tuples; tuple
// interiors are ungapped, and every intergap and both flanks are re-aligned
// by one banded global dynamic programming between fixed end points, with
// one traceback. The members of the family differ in the band (flank or
// intergap), the direction (left flank traced toward its anchor) and the
// consumer that receives the columns, left to right.
#pragma once

#include <cstdint>

#include "search/records.h"

inline constexpr int64_t SG_NEG_INF = -1056964608;

// Column codes of the traceback.
enum column_code : int32_t {
    col_subst_from_mt = 1,
    col_subst_from_in = 2,
    col_gap1_open = 3,    // first-sequence letter against a gap
    col_gap2_open = 4,    // second-sequence letter against a gap
    col_gap1_extend = 5,
    col_gap2_extend = 6,
};
