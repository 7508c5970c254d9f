// Re-alignment of an MA's columns: the MA is cut at its tuples; tuple
// interiors are ungapped, and every intergap and both flanks are re-aligned
// by one banded global dynamic programming between fixed end points, with
// one traceback. The members of the family differ in the band (flank or
// intergap), the direction (left flank traced toward its anchor) and the
// consumer that receives the columns, left to right.
//
// A consumer is any type with
//   void tuple(int64_t pos1, int64_t pos2, int64_t length);   // ungapped tuple interior
//   void column(int32_t code, int64_t pos1, int64_t pos2);    // one re-aligned column
// pos1 and pos2 are positions relative to the two bases handed to the walk.
// For a substitution (codes 1, 2) they are the two letters' positions; for a
// gap column (codes 3 to 6) the position on the lettered side is its letter's
// and the position on the gapped side is that of the next letter on that side.
// A run of gap columns carries exactly one opening code (3 or 4): on its first
// column, or on its last column inside a left flank (traced left to right).
//
// When both bases are the same buffer (a chunk against itself on the forward
// strand), a position is never aligned with itself.
#pragma once

#include <cstdint>

#include "common/banded_dp.h"
#include "common/records.h"

// Column codes of the traceback.
enum column_code : int32_t {
    col_subst_from_mt = 1,
    col_subst_from_in = 2,
    col_gap1_open = 3,    // first-sequence letter against a gap
    col_gap2_open = 4,    // second-sequence letter against a gap
    col_gap1_extend = 5,
    col_gap2_extend = 6,
};

// The texts a member writes on failure: its path-buffer allocation message
// names `bk_function`; warnings 1 to 3 are written verbatim (nullptr: none).
struct sg_member {
    const char* bk_function;
    const char* warning1;
    const char* warning2;
    const char* warning3;
};

// The three members a driver uses, one per segment kind.
struct sg_family {
    sg_member left_flank;
    sg_member intergap;
    sg_member right_flank;
};

// The members. Every segment hands its columns to `c` left to right; lengths
// are letters, positions are relative to b1 and b2. Working tables are
// per-thread scratch: a member allocates only when it meets a larger segment
// than any before on its thread. So a consumer must not start another
// re-alignment from inside tuple() or column().
//
// Left flank: (a1, a2) is the anchor (the first tuple's start); the flank is
// the L1 and L2 letters before it. Its first column, at (a1 - L1, a2 - L2), is
// always a substitution. Nothing is done when a length is not positive.
template <class C>
void sg_left_flank(const uint8_t* b1, int64_t a1, int64_t L1, const uint8_t* b2, int64_t a2, int64_t L2,
                   const sg_member& m, C& c);
// Intergap between two tuples: from (p1, p2) over L1 and L2 letters; any
// lengths, a zero one giving a single gap run.
template <class C>
void sg_intergap(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                 const sg_member& m, C& c);
// Right flank: as the intergap, with the flank band.
template <class C>
void sg_right_flank(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                    const sg_member& m, C& c);
// The whole MA in order: left flank (when both its lengths are positive), each
// tuple interior followed by the intergap to the next tuple, right flank (when
// both its lengths are positive).
template <class C>
void sg_walk_MA(const uint8_t* b1, const uint8_t* b2, const MA* ma, const sg_family& fam, C& c);

#include "alignment/realign_core.h"
