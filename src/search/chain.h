// Turning a closed tuple list into alignments: joins, look-ahead jumps,
// swaps, skips, overlap resolution, extension and the score and entropy tests.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "seeds/feature.h"

// Processes the whole list; on return it holds no tuples.
void ProcessChain(tuple_list* list, const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, feature* f);

int64_t TupleScore(const tuple* t, const uint8_t* S1, const uint8_t* S2, const feature* f);
// Trinucleotide entropy in bits of [start, start + n); 0 when n < 3.
double SegmentEntropy(const uint8_t* S, int64_t start, int64_t n);
// Unlinks first..last (after `pred`, or at the head of `list`) and releases them.
void DeleteTuples(feature* f, tuple_list* list, tuple* pred, tuple* first, tuple* last);
// The order-check warning with the dump lines of its two tuples.
void WriteOrderWarning(const char* dump_lines);
// Releases the list's tuples, unlinks it after `pred` and moves tl_last back when needed.
void RemoveTupleList(feature* f, tuple_list* list, tuple_list* pred);
