// The substitution and gap tables of the bridge DP's vector lanes
// (search/bridge_lanes.h), kept in each per-strand search state: prepared
// when a scan opens, read by the bridges, tuple scores and quick extensions.
#pragma once

#include <cstdint>

struct bridge_lanes {
    bool ready = false;
    // row[a] = substitution_table[a][0..31], col[b] = substitution_table[0..31][b].
    alignas(16) int8_t row[32][32] = {};
    alignas(16) int8_t col[32][32] = {};
    int64_t score_max = 0;  // largest substitution score (0 when none is positive)
    bool narrow = false;    // the gap costs fit the 8-bit lanes
    // The 8-bit lanes may use the 32 vector registers of AVX-512 (VL, BW):
    // the same instructions on the same lanes, with no row state spilled.
    bool registers32 = false;
    // Their gap costs by lane k of a half: k ext, -k ext, open - k ext, and
    // the leading gap of row 0 (minus infinity in lane 0).
    alignas(32) int8_t k_ext[32] = {};
    alignas(32) int8_t minus_k_ext[32] = {};
    alignas(32) int8_t open_minus_k_ext[32] = {};
    alignas(32) int8_t lead_gap[32] = {};
    int8_t top_limit = 0;  // the highest substitution state they hold exactly
    // Scores of A, C, G and T against one another, at a << 2 | b (the tuple scores).
    alignas(16) int8_t pairs[16] = {};
};
