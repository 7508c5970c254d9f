// Merging of alignment lists: the two strands of a chunk, then each chunk's
// list into the run-wide list (rp.gv_result_first / gv_result_last, guarded
// by result_mutex). Chunk lists enter the run-wide list in first-file chunk
// order whatever order the chunk workers finish in, so the output never
// depends on thread timing: a list that arrives before an earlier chunk's
// waits in its slot. Keys compare by key_rank (sort_lists.h).
#pragma once

#include <cstdint>

#include "postprocess/sort_lists.h"
#include "seeds/feature.h"

// Prepares the hand-over of the chunks [first_chunk, end_chunk) (main thread,
// before the workers start).
void InitResultMerge(int64_t first_chunk, int64_t end_chunk);

// The forward and the reverse feature's lists into one list (either feature
// may be null when its strand was not searched); the features' lists are
// left empty.
list_MA MergeSort_forward_reverse(feature* forward, feature* reverse);

// Adds chunk `chunk`'s list to the run-wide list (takes result_mutex).
void MergeSort_MALists(int64_t chunk, list_MA list);

// The merge rule of the sort mode, applied to the run-wide list (caller holds
// result_mutex or runs alone).
void merge_into_result(list_MA list);
