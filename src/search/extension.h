// Scoring of chain ends and of the gaps between tuples: the quick
// multi-diagonal extension, the banded gapped X-drop extension (rows kept in
// the feature's buffer01), the bridge score, and the -O limit.
// Positions are chunk-relative; S1 is the indexed sequence, S2 the scanned one.
// An extension only moves the positions to a point that scores higher than
// the score passed in (the caller sets it to 0).
#pragma once

#include <cstdint>

#include "seeds/feature.h"

// When S1 == S2 (the forward self-comparison) a position is never paired with itself.
void QuickExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2);
void QuickExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2);
void XdropExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                     feature* f);
void XdropExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                      feature* f);
// Best gapped score of the gap segments [e1, e1 + g1) and [e2, e2 + g2) end to end;
// -bound when the X-drop rule (threshold `bound`) stops first or the band does not fit buffer01.
int64_t BridgeScore(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                    int64_t bound, feature* f);
// Counts an extended score in TUcount and raises the thresholds past the -O limit.
void CheckUngappedLimit(feature* f, int64_t score);
