// The bridge DP of BridgeScore in 8-bit and 16-bit vector lanes.
//
// A row of the band is held as two halves of 16 lanes: lane k of one is the
// cell of offset +k, lane k of the other the cell of offset -k (lane 0 is the
// start column in both). Both halves then have the same recurrence, and the
// gap state of a row is a max-plus prefix scan over the lanes.
//
// The 8-bit lanes (one register a row) run first when the threshold and the
// gap costs fit them; they give up, and the 16-bit lanes redo the bridge,
// whenever a value may have left their range (most bridges stay within it).
//
// The result equals the 64-bit DP whenever bridge_score_lanes returns true.
// Sums saturate at the lanes' floor, which also stands for minus infinity; a
// lane that never reached the floor is exact, one that did stays below every
// X-drop threshold allowed here, so every decision comes out the same. It
// returns false, leaving the work to the 64-bit DP, when the band, the gaps,
// the scores or the threshold do not fit, when the processor lacks the
// instructions, or when the end cell's value is not known to be exact (as
// when only minus infinity reaches it, whose 64-bit value the 64-bit DP keeps).
//
// The lane tables are a copy of the substitution table: they are prepared
// when a scan opens (the table is fixed from then on) and dropped when it
// closes; without them every bridge takes the 64-bit DP.
#pragma once

#include <cstdint>

#include "common/lane_tables.h"

// Copies the substitution table and gap costs of `rp` into the lanes; leaves
// them unready when a score does not fit 8 bits or the processor cannot run them.
void prepare_bridge_lanes(bridge_lanes& lanes);

// g1, g2 >= 1; `bound` is the X-drop threshold; self and self_d as in the
// 64-bit DP (cells of offset self_d never score when self). Once the column
// of the gaps' end is dropped, the result can only be minus infinity or
// -bound: when -bound is at most `floor` (a score at or below it does not
// matter to the caller) the band then ends at once with -bound. INT64_MIN
// asks for the result itself.
bool bridge_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                        int64_t e2, int64_t g2, int64_t bound, int64_t floor, bool self, int64_t self_d,
                        int64_t& result);

// The same with a choice of lanes: the 8-bit ones first when `narrow`, the
// 16-bit ones when `wide` (and the 8-bit ones declined or were not asked).
bool bridge_score_in_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                           int64_t e2, int64_t g2, int64_t bound, int64_t floor, bool self, int64_t self_d,
                           bool narrow, bool wide, int64_t& result);
