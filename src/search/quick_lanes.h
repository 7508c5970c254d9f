// QuickExtendLeft and QuickExtendRight in 16-bit vector lanes (AVX2).
//
// The pass on the chain end's own diagonal runs first, 16 letters a block:
// the pair scores come from one lookup, the running scores are their prefix
// sums, and one test per block finds where the pass dies and whether it beat
// the best. The passes that follow it in shift order (+1, -1, +2, ...) all
// start from the same point and, as long as none of them beats the best, from
// the same state: one lane per diagonal walks them, 16 letters a step, until
// every lane has died or n is reached (letters past the death of every lane
// change nothing). The first of them in shift order that beat the best (or
// reached n) then settles the state as its own pass does, in blocks as the
// first, and the passes after it are walked again from the new state. At one
// k the second-sequence letters of all diagonals lie side by side, so 16 steps
// read two registers of them and shift them into place; the first sequence's
// letter picks a 16-byte row of scores. Letters other than A, C, G and T take
// the slower steps, one letter at a time.
//
// The results equal those of the scalar passes for every input; the lane
// members return false, writing nothing, when the lanes cannot hold a case
// (delta above 7, positive gap costs, a needed score outside 8 bits, sums that
// could leave 16 bits, n + 2 delta below 17), and the caller then runs the
// scalar member.
#pragma once

#include <cstdint>

// Whether this processor runs the lane members.
bool quick_lanes_available();

// Same arguments as QuickExtendLeft / QuickExtendRight. The lane members may
// only be called when quick_lanes_available().
bool quick_extend_left_lanes(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                             int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                             const int8_t* pairs);
bool quick_extend_right_lanes(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                              int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                              const int8_t* pairs);

// The scalar members (in extension.cpp): one pass after the other, one letter at a time.
void quick_extend_left_scalar(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                              int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2);
void quick_extend_right_scalar(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                               int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2);
