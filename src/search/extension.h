// Scoring of chain ends and of the gaps between tuples: the quick
// multi-diagonal extension, the banded gapped X-drop extension (rows kept in
// the feature's buffer01), the bridge score, and the -O limit.
//
// Positions are chunk-relative; S1 is the indexed sequence, S2 the scanned one.
// A left extension reads the letters before (start1, start2), a right one the
// letters from (end1, end2) on; limit1 and limit2 bound how far it may go.
// An extension only moves the positions to a point that scores higher than
// the score passed in (the caller sets it to 0 and the positions to the chain
// end). When S1 == S2 (the forward self-comparison) a position is never paired
// with itself.
//
// Threads: the X-drop members and BridgeScore use the feature's buffer01, so
// only the thread that runs ProcessChain for the feature may call them.
#pragma once

#include <cstdint>

#include "seeds/feature.h"

// Ungapped runs on the chain end's diagonal and on its neighbours up to
// +-delta. Needs delta letters of room beyond the limits on the shifted side
// (the caller uses it only far from the sequence borders). `pairs`, when
// given, holds the 16 scores of A, C, G and T against one another (a << 2 | b)
// in 8 bits, as prepared lanes have them; without it the extension makes them.
void QuickExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                     const int8_t* pairs = nullptr);
void QuickExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                      const int8_t* pairs = nullptr);

// Banded gapped extension over the limit1 x limit2 letters beside the chain
// end, in a band of 2 delta + 3 diagonals, stopped by the X-drop rule.
void XdropExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                     feature* f);
void XdropExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                      feature* f);

// Best gapped score of the gap segments [e1, e1 + g1) and [e2, e2 + g2)
// (g1, g2 >= 0) aligned end to end. -bound when the X-drop rule (threshold
// `bound`) stops first, or when the band would not fit buffer01 (the gap is
// then treated as unbridgeable).
int64_t BridgeScore(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                    int64_t bound, feature* f);

// BridgeScore where only a score above `floor` matters: the same score when
// it exceeds `floor`, otherwise some value at or below it (the band may then
// end as soon as the column of the gaps' end is dropped).
int64_t BridgeScoreAbove(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                         int64_t bound, int64_t floor, feature* f);

// Columns of the band of a bridge over gaps g1 and g2.
int64_t bridge_band_width(int64_t g1, int64_t g2);
// Whether the four rows of a band of `width` columns fit buffer01.
bool band_fits_buffer01(int64_t width);

// Counts an extended score in TUcount and, past the -O limit of its class,
// raises the feature's thresholds to the top of the class.
void CheckUngappedLimit(feature* f, int64_t score);

// The work buffer of the banded extension: `cells` + 1 entries, owned by the
// feature for the run. The X-drop members allocate it on first use when the
// feature has none.
int64_t* initialise_aligment(int64_t cells);
