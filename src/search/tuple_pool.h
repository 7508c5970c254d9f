// Creation and release of tuples, tuple lists and MAs.
//
// Tuples and tuple lists come from the feature's pool, so the scan allocates
// nothing per hit. The scan (strand worker) takes from the pool; the chain
// thread gives records back into a separate return list, which the scan
// takes over only while no chain thread runs (after joining it), so the two
// threads never touch the same free list.
#pragma once

#include <cstdint>

#include "search/records.h"
#include "seeds/feature.h"

// Creates the feature's pool (InitFeature).
tuple_pool* CreateTuplePool();

// A new tuple {end2, diag, size} with no successor. Scan side.
tuple* CreateTuple(feature* f, int64_t end2, int64_t diag, int64_t size);
// A new empty tuple list with no successor. Scan side.
tuple_list* CreateTupleList(feature* f);

// Gives back a tuple (and every tuple after it, when `chain` is set) or a list.
// Called by whichever thread runs ProcessChain for the feature.
void ReleaseTuple(feature* f, tuple* t);
void ReleaseTupleChain(feature* f, tuple* first);
void ReleaseTupleList(feature* f, tuple_list* list);

// Moves what the chain thread gave back into the scan's free lists. Call only
// while no chain thread of the feature runs.
void ReclaimReleased(feature* f);

// Creates an MA from the run first..last of `list` (predecessor `pred` or none)
// and appends it to the feature's alignment list.
MA* CreateMA(int64_t start1, int64_t start2, int64_t end1, int64_t end2, int64_t left_score,
             int64_t right_score, double entropy, tuple_list* list, tuple* pred, tuple* first, tuple* last,
             int64_t score, feature* f);
