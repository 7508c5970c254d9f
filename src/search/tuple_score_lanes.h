// A tuple's score (the sum of the substitution scores of its letter pairs) in
// 8-bit vector lanes (AVX2), 32 pairs a step.
//
// It reads 32 letters a step, never outside [0, L1) and [0, L2): short
// tuples are read together with letters beside them, which are masked out.
// The sum equals the plain one whenever it returns true; it returns false,
// leaving the sum to the caller, when the lanes are not ready, a letter is
// not A, C, G or T, the tuple is longer than the lanes' sums may hold, or the
// sequences around it hold fewer than 32 letters.
#pragma once

#include <cstdint>

#include "search/bridge_lanes.h"

// p1 and p2 are the starts of the tuple's n letters in S1 (L1 letters) and S2 (L2 letters).
bool tuple_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t L1, int64_t p1, const uint8_t* S2,
                       int64_t L2, int64_t p2, int64_t n, int64_t& score);
