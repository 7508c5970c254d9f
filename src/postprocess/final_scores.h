// The last step on a strand's alignment list before it is sorted: once the
// columns are final (after the filter's re-alignment and grouping's joins),
// every alignment takes the score of its own columns, so its E-value, bit
// score and sort keys describe what is written; alignments whose E-value
// then exceeds -E are unlinked and freed. The search and grouping decide on
// the scores they built; only the numbers written and this cut follow.
#pragma once

#include "seeds/feature.h"

// Updates ma_first and ma_last (both empty when nothing remains).
void RescoreMAList(feature* f);
