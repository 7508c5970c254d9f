#include "search/bridge_lanes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/banded_dp.h"
#include "common/cpu_features.h"
#include "common/run_parameters.h"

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
    lanes.narrow = false;
    lanes.registers32 = false;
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
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            lanes.pairs[a << 2 | b] = lanes.row[a][b];
    // The 8-bit lanes hold k x ext for k up to 15 and take gap costs only.
    const int64_t open = rp.gp_gap_open, ext = rp.gp_gap_extend;
    lanes.narrow = open <= 0 && open >= -127 && ext <= 0 && ext >= -8;
    if (lanes.narrow)
        for (int k = 0; k < 32; k++) {
            const int64_t i = k % lanes_per_half;
            lanes.k_ext[k] = static_cast<int8_t>(i * ext);
            lanes.minus_k_ext[k] = static_cast<int8_t>(-i * ext);
            lanes.open_minus_k_ext[k] = static_cast<int8_t>(open - i * ext);
            lanes.lead_gap[k] = static_cast<int8_t>(i == 0 ? -128 : std::max<int64_t>(open + (i - 1) * ext, -128));
        }
    // A substitution state at 127 may have been cut; the gap scan adds up to
    // 15 x -ext to values at most the highest state + open, and must not pass 127.
    lanes.top_limit = static_cast<int8_t>(std::min<int64_t>(126, 127 - (open - 15 * ext)));
    lanes.ready = processor_has_avx2();
    lanes.registers32 = lanes.ready && processor_has_avx512_vl_bw();
}

#if defined(__x86_64__)

// Only this file's kernel uses AVX2; prepare_bridge_lanes checks that the
// processor has it before any call.
VESK_AVX2_BEGIN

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
    const int64_t self_up = self && self_d >= 0 && self_d < lanes_per_half ? self_d : -1;
    const int64_t self_down = self && self_d <= 0 && -self_d < lanes_per_half ? -self_d : -1;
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

// The same DP in 8-bit lanes, one register a row: offsets +0..+15 in the low
// 128-bit half, -0..-15 in the high one. Minus infinity is -128, where the
// saturating sums also stop. As long as no substitution is added to a kept
// cell whose inputs are both at -128 and no value reaches the top, a lane
// above -128 holds the exact value and one at -128 stands for a value at or
// below it: every X-drop decision (t <= 127) comes out as in the wide lanes.
// Both conditions are tracked; when either fails, or the end cell sits at
// -128, it returns false and the wide lanes redo the bridge.
using v8 = __m256i;

// result[k] = v[k - n] within each half, lanes below n take `fill`.
template <int N>
inline v8 up8(v8 v, v8 fill)
{
    return _mm256_alignr_epi8(v, fill, 16 - N);
}

// result[k] = v[k + n] within each half, lanes from 16 - n on take `fill`.
template <int N>
inline v8 down8(v8 v, v8 fill)
{
    return _mm256_alignr_epi8(fill, v, N);
}

inline v8 halves8(int64_t up, int64_t down)
{
    return _mm256_setr_m128i(_mm_set1_epi8(static_cast<int8_t>(up)), _mm_set1_epi8(static_cast<int8_t>(down)));
}

// Lanes whose index is below the limit of their half (limits 0..16).
inline v8 lanes_below8(v8 index, int64_t up, int64_t down)
{
    return _mm256_cmpgt_epi8(halves8(up, down), index);
}

template <bool LowerCase>
inline v8 row_scores8(const int8_t* up_table, const uint8_t* y, const int8_t* down_table, const uint8_t* x)
{
    const v8 table = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(up_table))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(down_table)), 1);
    const v8 idx =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), 1);
    if constexpr (!LowerCase)
        return _mm256_shuffle_epi8(table, idx);
    const v8 upper = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(up_table + 16))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(down_table + 16)), 1);
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(table, idx), _mm256_shuffle_epi8(upper, idx),
                              _mm256_slli_epi16(idx, 3));
}

// Masks are held as caps: 127 in a kept lane, -128 in a lane forced to minus
// infinity, so that keeping is one min and joining two masks another.
inline v8 cap_of(v8 mask)
{
    return _mm256_xor_si256(mask, _mm256_set1_epi8(-128));
}

// No kept cell took a substitution onto -128, and no substitution state
// reached the top (see top_limit).
inline bool narrow_exact(v8 low, v8 high, v8 top_limit)
{
    const v8 failed = _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(-128)),
                                      _mm256_cmpgt_epi8(high, top_limit));
    return _mm256_testz_si256(failed, failed);
}

template <bool LowerCase>
[[gnu::always_inline]] inline bool lanes8_body(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y,
                                               int64_t L1, int64_t L2, int64_t t, int64_t floor, int64_t self_d,
                                               bool self, int64_t& result)
{
    const int64_t D = L2 - L1;
    const int64_t open = rp.gp_gap_open;
    const int64_t ext = rp.gp_gap_extend;
    const v8 zero = _mm256_setzero_si256();
    const v8 neg = _mm256_set1_epi8(-128);
    const v8 ones = _mm256_set1_epi8(-1);
    const v8 vopen = _mm256_set1_epi8(static_cast<int8_t>(open));
    const v8 vext = _mm256_set1_epi8(static_cast<int8_t>(ext));
    const v8 negt = _mm256_set1_epi8(static_cast<int8_t>(-t));
    const v8 index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                      9, 10, 11, 12, 13, 14, 15);
    const v8 lane0 = _mm256_cmpeq_epi8(index, zero);
    const v8 lane1 = _mm256_set1_epi8(1);
    const v8 k_ext = _mm256_load_si256(reinterpret_cast<const v8*>(lanes.k_ext));
    const v8 minus_k_ext = _mm256_load_si256(reinterpret_cast<const v8*>(lanes.minus_k_ext));
    const v8 open_lifted = _mm256_load_si256(reinterpret_cast<const v8*>(lanes.open_minus_k_ext));
    const v8 top_limit = _mm256_set1_epi8(lanes.top_limit);

    const int64_t extent_up = std::max<int64_t>(D, 0) + rp.delta + 1;
    const int64_t extent_down = std::max<int64_t>(-D, 0) + rp.delta + 1;
    v8 live = lanes_below8(index, extent_up + 1, extent_down + 1);
    const v8 end_lane = _mm256_cmpeq_epi8(index, halves8(D >= 0 ? D : -1, D < 0 ? -D : -1));
    const bool settle = floor != INT64_MIN && -t <= floor;
    v8 edge = _mm256_andnot_si256(down8<1>(live, zero), live);
    bool only_lane0 = false;
    const int64_t self_up = self && self_d >= 0 && self_d < lanes_per_half ? self_d : -1;
    const int64_t self_down = self && self_d <= 0 && -self_d < lanes_per_half ? -self_d : -1;
    const v8 scoring_cap = cap_of(_mm256_xor_si256(_mm256_cmpeq_epi8(index, halves8(self_up, self_down)), ones));

    // Row 0: a leading gap of k letters. The gap state of a row is kept as
    // the larger of two parts: `in_row`, the scan over the row, and `in_far`,
    // lane 1 of the other half carried outward, which joins the row late.
    const v8 lead = lanes_below8(index, std::min(extent_up, L2) + 1, std::min(extent_down, L1) + 1);
    v8 in_row = _mm256_min_epi8(_mm256_load_si256(reinterpret_cast<const v8*>(lanes.lead_gap)), cap_of(lead));
    v8 in_far = neg;
    v8 mt = _mm256_blendv_epi8(neg, zero, lane0);

    v8 live_cap = cap_of(live);
    v8 keep_live_scoring = _mm256_min_epi8(live_cap, scoring_cap);
    // Lanes whose gap state the previous row kept; beyond them it may hold
    // anything, and only lanes beyond them read it.
    v8 kept_before = cap_of(lead);
    const int64_t full_rows = std::min(L2 - extent_up, L1 - extent_down);
    const int64_t rows = std::min(L1, L2);
    // Lowest max(mt, in) met by a kept cell (outside them, above -128), and
    // the highest substitution state.
    v8 low = _mm256_set1_epi8(127);
    v8 high = zero;
    for (int64_t r = 1; r <= rows; r++) {
        const v8 s = row_scores8<LowerCase>(lanes.row[x[r - 1]], y + r - 1, lanes.col[y[r - 1]], x + r - 1);
        v8 keep_mc = keep_live_scoring, keep_in = live_cap;
        if (r > full_rows) {
            const v8 inside = cap_of(lanes_below8(index, std::min<int64_t>(L2 - r + 1, lanes_per_half),
                                                  std::min<int64_t>(L1 - r + 1, lanes_per_half)));
            keep_mc = _mm256_min_epi8(keep_mc, inside);
            keep_in = _mm256_min_epi8(keep_in, inside);
        }
        const v8 m = _mm256_max_epi8(in_row, _mm256_max_epi8(mt, in_far));
        low = _mm256_min_epi8(low, _mm256_max_epi8(m, _mm256_xor_si256(keep_mc, ones)));
        v8 mc = _mm256_min_epi8(_mm256_adds_epi8(m, s), keep_mc);
        high = _mm256_max_epi8(high, mc);

        // The previous row's part of the edge test is known before mc.
        const v8 mt_dead = _mm256_cmpgt_epi8(negt, mt);
        const v8 edge_mt_dead = _mm256_andnot_si256(lane0, _mm256_and_si256(mt_dead, edge));
        const v8 mc_dead = _mm256_cmpgt_epi8(negt, mc);
        const v8 dead = _mm256_and_si256(mc_dead, mt_dead);

        // Gap state, in the lifted form of the scan (lane k + k x -ext):
        // lane k >= 1 from lane k - 1 of this row and lane k + 1 of the
        // previous one, lane 0 from lane 1 of both halves of the previous row.
        // It is computed before the X-drop rule of the row, as if the rule
        // dropped nothing: a dropped lane only reaches the new edge lane of
        // its half, which is then mended.
        const auto gap_state = [&](v8 row_part, v8 far_part, v8 before, v8 subst, v8 kept, v8& row_out,
                                   v8& far_out) {
            const v8 from_prev = _mm256_min_epi8(
                _mm256_max_epi8(_mm256_adds_epi8(row_part, vext),
                                _mm256_max_epi8(_mm256_adds_epi8(far_part, vext), _mm256_adds_epi8(before, vopen))),
                kept);
            v8 u = _mm256_max_epi8(_mm256_adds_epi8(down8<1>(from_prev, neg), minus_k_ext),
                                   _mm256_adds_epi8(up8<1>(subst, neg), open_lifted));
            // The scan in two steps of four terms, each a shift and two
            // levels of max: the row's chain of dependent steps is the
            // bridge's cost, and this one is two steps shorter than four
            // steps of two terms.
            u = _mm256_max_epi8(_mm256_max_epi8(u, up8<1>(u, neg)), _mm256_max_epi8(up8<2>(u, neg), up8<3>(u, neg)));
            u = _mm256_max_epi8(_mm256_max_epi8(u, up8<4>(u, neg)), _mm256_max_epi8(up8<8>(u, neg), up8<12>(u, neg)));
            row_out = _mm256_adds_epi8(u, k_ext);
            const v8 far = _mm256_shuffle_epi8(_mm256_permute2x128_si256(from_prev, from_prev, 0x01), lane1);
            far_out = _mm256_adds_epi8(far, k_ext);
        };
        v8 next_row, next_far;
        gap_state(in_row, in_far, mt, mc, kept_before, next_row, next_far);

        // X-drop: lanes dead in both rows are dropped from the edge inward
        // (a suffix of dead lanes), never lane 0. Most rows drop nothing,
        // which their top live lanes show.
        if (_mm256_testz_si256(mc_dead, edge_mt_dead)) {
            if (only_lane0 && (_mm256_movemask_epi8(dead) & 0x00010001) == 0x00010001) {
                result = -t;
                return narrow_exact(low, high, top_limit);
            }
        } else {
            v8 suffix = _mm256_and_si256(dead, down8<1>(dead, ones));
            suffix = _mm256_and_si256(suffix, down8<2>(suffix, ones));
            suffix = _mm256_and_si256(suffix, down8<4>(suffix, ones));
            suffix = _mm256_and_si256(suffix, down8<8>(suffix, ones));
            if ((_mm256_movemask_epi8(suffix) & 0x00010001) == 0x00010001) {
                result = -t;
                return narrow_exact(low, high, top_limit);
            }
            live = _mm256_andnot_si256(_mm256_andnot_si256(lane0, suffix), live);
            // A dropped column stays minus infinity: with the end's column
            // gone the result is minus infinity or -t.
            if (settle && _mm256_testz_si256(live, end_lane)) {
                result = -t;
                return narrow_exact(low, high, top_limit);
            }
            live_cap = cap_of(live);
            const v8 new_edge = _mm256_andnot_si256(down8<1>(live, zero), live);
            const v8 moved = _mm256_andnot_si256(edge, new_edge);
            edge = new_edge;
            if (_mm256_testz_si256(moved, lane0)) {
                // The new edge lane e >= 1 takes its gap state from lane
                // e - 1 of this row only (the other half's part is right).
                const v8 mended = _mm256_max_epi8(_mm256_adds_epi8(up8<1>(next_row, neg), vext),
                                                  _mm256_adds_epi8(up8<1>(mc, neg), vopen));
                next_row = _mm256_blendv_epi8(next_row, mended, moved);
            } else {
                // A half down to lane 0 also takes lane 1 from the other
                // half's lane 0: the row is done again without the dropped lanes.
                gap_state(_mm256_min_epi8(_mm256_max_epi8(in_row, in_far), live_cap), neg,
                          _mm256_min_epi8(mt, live_cap), _mm256_min_epi8(mc, live_cap),
                          _mm256_min_epi8(kept_before, live_cap), next_row, next_far);
            }
            keep_live_scoring = _mm256_min_epi8(live_cap, scoring_cap);
            keep_in = _mm256_min_epi8(keep_in, live_cap);
            only_lane0 = _mm256_testz_si256(_mm256_andnot_si256(lane0, live), ones);
        }
        in_row = next_row;
        in_far = next_far;
        kept_before = keep_in;
        mt = mc;
    }
    if (!narrow_exact(low, high, top_limit))
        return false;
    alignas(32) int8_t mt_lanes[32], in_lanes[32], live_lanes[32];
    _mm256_store_si256(reinterpret_cast<v8*>(mt_lanes), mt);
    _mm256_store_si256(reinterpret_cast<v8*>(in_lanes), _mm256_max_epi8(in_row, in_far));
    _mm256_store_si256(reinterpret_cast<v8*>(live_lanes), live);
    const int64_t at = D >= 0 ? D : lanes_per_half - D;
    // A column that the X-drop rule dropped keeps minus infinity to the end.
    if (live_lanes[at] == 0) {
        result = SG_NEG_INF;
        return true;
    }
    const int8_t value = std::max(mt_lanes[at], in_lanes[at]);
    if (value == -128)
        return false;
    result = value;
    return true;
}

template <bool LowerCase>
bool run_lanes8(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y, int64_t L1, int64_t L2, int64_t t,
                int64_t floor, int64_t self_d, bool self, int64_t& result)
{
    return lanes8_body<LowerCase>(lanes, x, y, L1, L2, t, floor, self_d, self, result);
}

// The same built with 32 registers (the row state of the 8-bit DP does not
// fit 16): about a sixth faster where the processor has them.
template <bool LowerCase>
VESK_AVX512_TARGET bool run_lanes8_registers32(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y,
                                               int64_t L1, int64_t L2, int64_t t, int64_t floor, int64_t self_d,
                                               bool self, int64_t& result)
{
    return lanes8_body<LowerCase>(lanes, x, y, L1, L2, t, floor, self_d, self, result);
}

template <bool LowerCase>
bool narrow_lanes(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y, int64_t L1, int64_t L2, int64_t t,
                  int64_t floor, int64_t self_d, bool self, int64_t& result)
{
    if (lanes.registers32)
        return run_lanes8_registers32<LowerCase>(lanes, x, y, L1, L2, t, floor, self_d, self, result);
    return run_lanes8<LowerCase>(lanes, x, y, L1, L2, t, floor, self_d, self, result);
}

// Copies n >= 1 letters and 16 zeros after them; tells whether a letter is
// lower case (bit 4). Reads and writes only [from, from + n) and
// [to, to + n + 16).
bool copy_letters(uint8_t* to, const uint8_t* from, int64_t n)
{
    __m256i seen = _mm256_setzero_si256();
    if (n >= 32) {
        for (int64_t k = 0; k + 32 <= n; k += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), v);
            seen = _mm256_or_si256(seen, v);
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), v);
        seen = _mm256_or_si256(seen, v);
    } else if (n >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), b);
        seen = _mm256_castsi128_si256(_mm_or_si128(a, b));
    } else {
        for (int64_t k = 0; k < n; k++)
            to[k] = from[k];
        uint8_t all = 0;
        for (int64_t k = 0; k < n; k++)
            all |= from[k];
        seen = _mm256_set1_epi8(static_cast<char>(all));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), _mm_setzero_si128());
    return _mm256_movemask_epi8(_mm256_slli_epi16(seen, 3)) != 0;
}

}  // namespace

VESK_AVX2_END

bool bridge_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                        int64_t e2, int64_t g2, int64_t bound, int64_t floor, bool self, int64_t self_d,
                        int64_t& result)
{
    return bridge_score_in_lanes(lanes, S1, e1, g1, S2, e2, g2, bound, floor, self, self_d, lanes.narrow, true,
                                 result);
}

bool bridge_score_in_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                           int64_t e2, int64_t g2, int64_t bound, int64_t floor, bool self, int64_t self_d,
                           bool narrow, bool wide, int64_t& result)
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
    const bool lower_case = copy_letters(x, S1 + e1, g1) | copy_letters(y, S2 + e2, g2);
    // -t must lie above the 8-bit lanes' minus infinity.
    if (narrow && lanes.narrow && bound <= 127 && bound >= -126 &&
        (lower_case ? narrow_lanes<true>(lanes, x, y, g1, g2, bound, floor, self_d, self, result)
                    : narrow_lanes<false>(lanes, x, y, g1, g2, bound, floor, self_d, self, result)))
        return true;
    if (!wide)
        return false;
    if (lower_case)
        return run_lanes<true>(lanes, x, y, g1, g2, bound, floor, self_d, self, result);
    return run_lanes<false>(lanes, x, y, g1, g2, bound, floor, self_d, self, result);
}

#else

bool bridge_score_lanes(const bridge_lanes&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                        int64_t, int64_t, bool, int64_t, int64_t&)
{
    return false;
}

bool bridge_score_in_lanes(const bridge_lanes&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                           int64_t, int64_t, bool, int64_t, bool, bool, int64_t&)
{
    return false;
}

#endif
