// Merging of alignment lists: the two strands of a chunk, then each chunk's
// list into the run-wide list. Chunk lists enter the run-wide list in
// first-file chunk order whatever order the chunk workers finish in, so the
// output never depends on thread timing.
#pragma once

#include <cstdint>

#include "seeds/feature.h"

struct list_MA {
    MA* first = nullptr;
    MA* last = nullptr;
};

// Prepares the hand-over of `nbchunks` first-file chunks (main thread, before the workers).
void InitResultMerge(int64_t first_chunk, int64_t end_chunk);

// The forward and the reverse feature's lists into one list (either may be null).
list_MA MergeSort_forward_reverse(feature* forward, feature* reverse);

// Adds chunk `chunk`'s list to the run-wide list (takes result_mutex).
void MergeSort_MALists(int64_t chunk, list_MA list);
