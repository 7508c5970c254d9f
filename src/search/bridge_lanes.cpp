#include "search/bridge_lanes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "alignment/realign.h"
#include "common/cpu_features.h"
#include "driver/run_parameters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int lanes_per_half = 16;
// Minus infinity is the lowest lane value, where the saturating sums also
// stop. A lane value can only differ from the 64-bit one after it has reached
// that floor, and from there a path gains at most rows x the largest score: a
// lane above floor + that gain is exact.
constexpr int16_t neg_lane = -32768;
constexpr int64_t gain_max = 16000;
constexpr int64_t threshold_max = 16000;
// Longest gap copied into the lane buffers.
constexpr int64_t gap_max = 2048;

}  // namespace

void prepare_bridge_lanes(bridge_lanes& lanes)
{
    lanes.ready = false;
    if (std::abs(rp.gp_gap_open) > 4096 || std::abs(rp.gp_gap_extend) > 512)
        return;
    int64_t most = 0;
    for (int a = 0; a < 32; a++)
        for (int b = 0; b < 32; b++) {
            const int64_t v = rp.substitution_table[a][b];
            if (v < -127 || v > 127)
                return;
            lanes.row[a][b] = static_cast<int8_t>(v);
            lanes.col[b][a] = static_cast<int8_t>(v);
            most = std::max(most, v);
        }
    lanes.score_max = most;
    lanes.ready = processor_has_avx2();
}

#if defined(__x86_64__)

// Only this file's kernel uses AVX2; prepare_bridge_lanes checks that the
// processor has it before any call.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

using v16 = __m256i;

// A row is held in two registers, each with the offsets >= 0 in its low
// 128-bit half and the offsets <= 0 in its high half: lo holds lanes 0..7 of
// both, hi lanes 8..15. Every shift then stays within the 128-bit halves.
struct row16 {
    v16 lo, hi;
};

// result[k] = v[k - n], lanes below n take `fill` (n = 1, 2, 4 or 8).
template <int N>
inline row16 shift_up(row16 v, v16 fill)
{
    if constexpr (N == 8)
        return {fill, v.lo};
    else
        return {_mm256_alignr_epi8(v.lo, fill, 16 - 2 * N), _mm256_alignr_epi8(v.hi, v.lo, 16 - 2 * N)};
}

// result[k] = v[k + n], lanes from 16 - n on take `fill`.
template <int N>
inline row16 shift_down(row16 v, v16 fill)
{
    if constexpr (N == 8)
        return {v.hi, fill};
    else
        return {_mm256_alignr_epi8(v.hi, v.lo, 2 * N), _mm256_alignr_epi8(fill, v.hi, 2 * N)};
}

inline row16 max16(row16 a, row16 b)
{
    return {_mm256_max_epi16(a.lo, b.lo), _mm256_max_epi16(a.hi, b.hi)};
}

inline row16 add16(row16 a, v16 b)
{
    return {_mm256_adds_epi16(a.lo, b), _mm256_adds_epi16(a.hi, b)};
}

inline row16 add16(row16 a, row16 b)
{
    return {_mm256_adds_epi16(a.lo, b.lo), _mm256_adds_epi16(a.hi, b.hi)};
}

inline row16 and16(row16 a, row16 b)
{
    return {_mm256_and_si256(a.lo, b.lo), _mm256_and_si256(a.hi, b.hi)};
}

// Lanes outside `keep` become minus infinity.
inline row16 kept(row16 v, row16 keep, v16 neg)
{
    return {_mm256_blendv_epi8(neg, v.lo, keep.lo), _mm256_blendv_epi8(neg, v.hi, keep.hi)};
}

// Lanes whose index k is at most the limit of their half.
inline row16 lanes_through(row16 index, v16 limits)
{
    return {_mm256_cmpgt_epi16(limits, index.lo), _mm256_cmpgt_epi16(limits, index.hi)};
}

// Scores of a row: offset +k takes up_table[y[k]], offset -k down_table[x[k]]
// (32-entry tables, bit 4 of a letter code picks their upper half).
// Without lower-case letters (codes below 16) the lower half of a table holds
// every score needed.
template <bool LowerCase>
inline __m128i lookup(const int8_t* table, const uint8_t* letters)
{
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(table));
    const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters));
    if constexpr (!LowerCase)
        return _mm_shuffle_epi8(lo, idx);
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(table + 16));
    return _mm_blendv_epi8(_mm_shuffle_epi8(lo, idx), _mm_shuffle_epi8(hi, idx), _mm_slli_epi16(idx, 3));
}

template <bool LowerCase>
inline row16 row_scores(const int8_t* up_table, const uint8_t* y, const int8_t* down_table, const uint8_t* x)
{
    const __m128i up = lookup<LowerCase>(up_table, y);
    const __m128i down = lookup<LowerCase>(down_table, x);
    return {_mm256_cvtepi8_epi16(_mm_unpacklo_epi64(up, down)), _mm256_cvtepi8_epi16(_mm_unpackhi_epi64(up, down))};
}

// The highest lane of each half set in `lanes` (a prefix of each half).
inline row16 top_lanes(row16 lanes)
{
    const row16 above = shift_down<1>(lanes, _mm256_setzero_si256());
    return {_mm256_andnot_si256(above.lo, lanes.lo), _mm256_andnot_si256(above.hi, lanes.hi)};
}

inline v16 halves(int64_t up, int64_t down)
{
    return _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(up)), _mm_set1_epi16(static_cast<int16_t>(down)));
}

template <bool LowerCase>
bool run_lanes(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y, int64_t L1, int64_t L2, int64_t t,
               int64_t floor, int64_t self_d, bool self, int64_t& result)
{
    const int64_t D = L2 - L1;
    const int64_t open = rp.gp_gap_open;
    const int64_t ext = rp.gp_gap_extend;
    const v16 neg = _mm256_set1_epi16(neg_lane);
    const v16 ones = _mm256_set1_epi16(-1);
    const v16 vopen = _mm256_set1_epi16(static_cast<int16_t>(open));
    const v16 vext = _mm256_set1_epi16(static_cast<int16_t>(ext));
    const v16 negt = _mm256_set1_epi16(static_cast<int16_t>(-t));
    const row16 index = {_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7),
                         _mm256_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15)};
    const v16 lane0 = _mm256_cmpeq_epi16(index.lo, _mm256_setzero_si256());
    const row16 k_ext = {_mm256_mullo_epi16(index.lo, vext), _mm256_mullo_epi16(index.hi, vext)};
    const row16 minus_k_ext = {_mm256_sub_epi16(_mm256_setzero_si256(), k_ext.lo),
                               _mm256_sub_epi16(_mm256_setzero_si256(), k_ext.hi)};

    // Offsets +k: cell (r, r + k); offsets -k: cell (r + k, r).
    const int64_t extent_up = std::max<int64_t>(D, 0) + rp.delta + 1;
    const int64_t extent_down = std::max<int64_t>(-D, 0) + rp.delta + 1;
    row16 live = lanes_through(index, halves(extent_up + 1, extent_down + 1));
    // The lane of the gaps' end (D >= 0 above, D < 0 below).
    const v16 end_at = halves(D >= 0 ? D : -1, D < 0 ? -D : -1);
    const row16 end_lane = {_mm256_cmpeq_epi16(index.lo, end_at), _mm256_cmpeq_epi16(index.hi, end_at)};
    // Minus infinity and -t both lie at or below the floor.
    const bool settle = floor != INT64_MIN && -t <= floor;
    row16 edge = top_lanes(live);
    bool only_lane0 = false;
    const int64_t self_up = self && self_d >= 0 ? self_d : -1;
    const int64_t self_down = self && self_d <= 0 ? -self_d : -1;
    const v16 self_at = halves(self_up, self_down);
    const row16 scoring = {_mm256_xor_si256(_mm256_cmpeq_epi16(index.lo, self_at), ones),
                           _mm256_xor_si256(_mm256_cmpeq_epi16(index.hi, self_at), ones)};

    // Row 0: a leading gap of k letters.
    const row16 lead = lanes_through(index, halves(std::min(extent_up, L2) + 1, std::min(extent_down, L1) + 1));
    const row16 gap_of_k = {_mm256_adds_epi16(_mm256_set1_epi16(static_cast<int16_t>(open - ext)),
                                              _mm256_mullo_epi16(index.lo, vext)),
                            _mm256_adds_epi16(_mm256_set1_epi16(static_cast<int16_t>(open - ext)),
                                              _mm256_mullo_epi16(index.hi, vext))};
    row16 in = kept(gap_of_k, lead, neg);
    in.lo = _mm256_blendv_epi8(in.lo, neg, lane0);
    row16 mt = {_mm256_blendv_epi8(neg, _mm256_setzero_si256(), lane0), neg};

    v16 rect = halves(L2, L1);  // highest lane inside the rectangle, + 1 before the row
    row16 keep_live_scoring = and16(live, scoring);
    const int64_t full_rows = std::min(L2 - extent_up, L1 - extent_down);
    const v16 one = _mm256_set1_epi16(1);
    const int64_t rows = std::min(L1, L2);
    for (int64_t r = 1; r <= rows; r++) {
        // Substitution state: T[x[r]][y[r + k]] above, T[x[r + k]][y[r]] below.
        const row16 s = row_scores<LowerCase>(lanes.row[x[r - 1]], y + r - 1, lanes.col[y[r - 1]], x + r - 1);
        // Until the band meets the far sides of the rectangle, every band lane
        // lies inside it.
        row16 keep_mc = keep_live_scoring, keep_in = live;
        if (r > full_rows) {
            const row16 inside = lanes_through(index, rect);
            keep_mc = and16(keep_mc, inside);
            keep_in = and16(keep_in, inside);
        }
        rect = _mm256_sub_epi16(rect, one);
        row16 mc = kept(add16(max16(mt, in), s), keep_mc, neg);

        // X-drop: lanes dead in both rows are dropped from the edge inward
        // (a suffix of dead lanes), never lane 0. Most rows drop nothing,
        // which their top live lanes show.
        const row16 dead = {_mm256_and_si256(_mm256_cmpgt_epi16(negt, mc.lo), _mm256_cmpgt_epi16(negt, mt.lo)),
                            _mm256_and_si256(_mm256_cmpgt_epi16(negt, mc.hi), _mm256_cmpgt_epi16(negt, mt.hi))};
        const v16 edge_dead_lo = _mm256_andnot_si256(lane0, _mm256_and_si256(dead.lo, edge.lo));
        const v16 edge_dead_hi = _mm256_and_si256(dead.hi, edge.hi);
        if (_mm256_testz_si256(_mm256_or_si256(edge_dead_lo, edge_dead_hi), ones)) {
            // Both halves down to lane 0 and lane 0 dead: the computation ends.
            if (only_lane0 && (_mm256_movemask_epi8(dead.lo) & 0x00030003) == 0x00030003) {
                result = -t;
                return true;
            }
        } else {
            row16 suffix = and16(dead, shift_down<1>(dead, ones));
            suffix = and16(suffix, shift_down<2>(suffix, ones));
            suffix = and16(suffix, shift_down<4>(suffix, ones));
            suffix = and16(suffix, shift_down<8>(suffix, ones));
            if ((_mm256_movemask_epi8(suffix.lo) & 0x00030003) == 0x00030003) {
                result = -t;
                return true;
            }
            live.lo = _mm256_andnot_si256(_mm256_andnot_si256(lane0, suffix.lo), live.lo);
            live.hi = _mm256_andnot_si256(suffix.hi, live.hi);
            mt = kept(mt, live, neg);
            in = kept(in, live, neg);
            mc = kept(mc, live, neg);
            // A dropped column stays minus infinity: with the end's column
            // gone the result is minus infinity or -t.
            if (settle && _mm256_testz_si256(_mm256_or_si256(_mm256_and_si256(live.lo, end_lane.lo),
                                                             _mm256_and_si256(live.hi, end_lane.hi)),
                                             ones)) {
                result = -t;
                return true;
            }
            edge = top_lanes(live);
            keep_live_scoring = and16(live, scoring);
            keep_in = and16(keep_in, live);
            only_lane0 = _mm256_testz_si256(_mm256_andnot_si256(lane0, live.lo), ones) &&
                         _mm256_testz_si256(live.hi, ones);
        }

        // Gap state: lane 0 from lane 1 of both halves of the previous row,
        // lane k >= 1 from lane k - 1 of this row (scanned) and lane k + 1 of
        // the previous one.
        const row16 from_prev = max16(add16(in, vext), add16(mt, vopen));
        const v16 both = _mm256_max_epi16(from_prev.lo, _mm256_permute2x128_si256(from_prev.lo, from_prev.lo, 0x01));
        row16 u = max16(shift_down<1>(from_prev, neg), add16(shift_up<1>(mc, neg), vopen));
        u.lo = _mm256_blend_epi16(u.lo, _mm256_srli_si256(both, 2), 0x01);
        // in[k] = max over j <= k of u[j] + (k - j) ext, taken as the prefix
        // maximum of u[j] - j ext plus k ext (the same values, saturation
        // included, in fewer steps).
        u = add16(u, minus_k_ext);
        u = max16(u, shift_up<1>(u, neg));
        u = max16(u, shift_up<2>(u, neg));
        u = max16(u, shift_up<4>(u, neg));
        u = max16(u, shift_up<8>(u, neg));
        in = kept(add16(u, k_ext), keep_in, neg);
        mt = mc;
    }

    alignas(32) int16_t mt_lanes[2][16], in_lanes[2][16], live_lanes[2][16];
    _mm256_store_si256(reinterpret_cast<v16*>(mt_lanes[0]), mt.lo);
    _mm256_store_si256(reinterpret_cast<v16*>(mt_lanes[1]), mt.hi);
    _mm256_store_si256(reinterpret_cast<v16*>(in_lanes[0]), in.lo);
    _mm256_store_si256(reinterpret_cast<v16*>(in_lanes[1]), in.hi);
    _mm256_store_si256(reinterpret_cast<v16*>(live_lanes[0]), live.lo);
    _mm256_store_si256(reinterpret_cast<v16*>(live_lanes[1]), live.hi);
    const int64_t k = D >= 0 ? D : -D;
    const int64_t at = (k % 8) + (D >= 0 ? 0 : 8);
    const int64_t reg = k / 8;
    // A column that the X-drop rule dropped keeps minus infinity to the end.
    if (live_lanes[reg][at] == 0) {
        result = SG_NEG_INF;
        return true;
    }
    const int16_t value = std::max(mt_lanes[reg][at], in_lanes[reg][at]);
    if (value <= neg_lane + rows * lanes.score_max)
        return false;
    result = value;
    return true;
}

}  // namespace

#pragma GCC pop_options

bool bridge_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                        int64_t e2, int64_t g2, int64_t bound, int64_t floor, bool self, int64_t self_d,
                        int64_t& result)
{
    if (!lanes.ready || g1 > gap_max || g2 > gap_max || bound > threshold_max || bound < -threshold_max ||
        std::min(g1, g2) * lanes.score_max > gain_max)
        return false;
    const int64_t D = g2 - g1;
    if (std::max<int64_t>(D, 0) + rp.delta + 1 >= lanes_per_half ||
        std::max<int64_t>(-D, 0) + rp.delta + 1 >= lanes_per_half)
        return false;
    // The gap letters with room for a full vector read past their ends.
    uint8_t x[gap_max + lanes_per_half];
    uint8_t y[gap_max + lanes_per_half];
    std::memcpy(x, S1 + e1, static_cast<size_t>(g1));
    std::memset(x + g1, 0, lanes_per_half);
    std::memcpy(y, S2 + e2, static_cast<size_t>(g2));
    std::memset(y + g2, 0, lanes_per_half);
    uint8_t letters = 0;
    for (int64_t k = 0; k < g1; k++)
        letters |= x[k];
    for (int64_t k = 0; k < g2; k++)
        letters |= y[k];
    if ((letters & 16) != 0)
        return run_lanes<true>(lanes, x, y, g1, g2, bound, floor, self_d, self, result);
    return run_lanes<false>(lanes, x, y, g1, g2, bound, floor, self_d, self, result);
}

#else

bool bridge_score_lanes(const bridge_lanes&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                        int64_t, int64_t, bool, int64_t, int64_t&)
{
    return false;
}

#endif
