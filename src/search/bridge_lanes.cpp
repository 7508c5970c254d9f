#include "search/bridge_lanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "alignment/realign.h"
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

bool processor_has_avx2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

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

// result[k] = v[k - n] (lanes below n take `fill`), n = 1, 2, 4 or 8.
template <int N>
inline v16 lanes_up(v16 v, v16 fill)
{
    const v16 t = _mm256_permute2x128_si256(v, fill, 0x02);  // [fill.lo, v.lo]
    if constexpr (N == 8)
        return t;
    else
        return _mm256_alignr_epi8(v, t, 16 - 2 * N);
}

// result[k] = v[k + 1] (lane 15 takes `fill`).
inline v16 lanes_down1(v16 v, v16 fill)
{
    const v16 t = _mm256_permute2x128_si256(v, fill, 0x21);  // [v.hi, fill.lo]
    return _mm256_alignr_epi8(t, v, 2);
}

// Scores of one half-row: lane k takes table[letters[k]] (32 entries).
inline v16 lookup(const int8_t* table, const uint8_t* letters)
{
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(table));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(table + 16));
    const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters));
    const __m128i from_lo = _mm_shuffle_epi8(lo, idx);
    const __m128i from_hi = _mm_shuffle_epi8(hi, idx);
    // Bit 4 of a letter code (lower case) picks the upper half of the table.
    const __m128i bytes = _mm_blendv_epi8(from_lo, from_hi, _mm_slli_epi16(idx, 3));
    return _mm256_cvtepi8_epi16(bytes);
}

// Lanes above `last` (-1: all) become minus infinity.
inline v16 keep_through(v16 v, v16 lane_index, int64_t last, v16 neg)
{
    const v16 beyond = _mm256_cmpgt_epi16(lane_index, _mm256_set1_epi16(static_cast<int16_t>(last)));
    return _mm256_blendv_epi8(v, neg, beyond);
}

// Two mask bits per lane (movemask of 16-bit lanes): the highest lane in
// 1..edge whose bits are clear in `dead`, or 0.
inline int64_t trimmed_edge(uint32_t dead, int64_t edge)
{
    const uint32_t span = edge >= 15 ? 0xFFFFFFFCu : ((1u << (2 * edge + 2)) - 1) & 0xFFFFFFFCu;
    const uint32_t alive = ~dead & span;
    return alive == 0 ? 0 : (31 - __builtin_clz(alive)) / 2;
}

struct half_row {
    v16 mt, in;  // previous row
    int64_t live;  // highest live lane
    int64_t extent;  // highest lane of the band
    int64_t self_lane;  // lane that never scores, or -1
};

bool run_lanes(const bridge_lanes& lanes, const uint8_t* x, const uint8_t* y,
                                                int64_t L1, int64_t L2, int64_t t, int64_t self_d, bool self,
                                                int64_t& result)
{
    const int64_t D = L2 - L1;
    const int16_t open = static_cast<int16_t>(rp.gp_gap_open);
    const int16_t ext = static_cast<int16_t>(rp.gp_gap_extend);
    const v16 neg = _mm256_set1_epi16(neg_lane);
    const v16 lane_index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const v16 vopen = _mm256_set1_epi16(open);
    const v16 vext = _mm256_set1_epi16(ext);
    const v16 vext2 = _mm256_set1_epi16(static_cast<int16_t>(2 * ext));
    const v16 vext4 = _mm256_set1_epi16(static_cast<int16_t>(4 * ext));
    const v16 vext8 = _mm256_set1_epi16(static_cast<int16_t>(8 * ext));
    const v16 negt = _mm256_set1_epi16(static_cast<int16_t>(-t));
    const v16 lane0 = _mm256_cmpeq_epi16(lane_index, _mm256_setzero_si256());

    // up: offsets d = j - i >= 0, cell (r, r + k); down: d <= 0, cell (r + k, r).
    half_row up, down;
    up.extent = std::max<int64_t>(D, 0) + rp.delta + 1;
    down.extent = std::max<int64_t>(-D, 0) + rp.delta + 1;
    up.live = up.extent;
    down.live = down.extent;
    up.self_lane = self && self_d >= 0 && self_d <= up.extent ? self_d : -1;
    down.self_lane = self && self_d <= 0 && -self_d <= down.extent ? -self_d : -1;

    // Row 0: a leading gap of k letters.
    alignas(32) int16_t init[lanes_per_half];
    for (int k = 0; k < lanes_per_half; k++)
        init[k] = (k >= 1 && k <= up.extent && k <= L2) ? static_cast<int16_t>(open + (k - 1) * ext) : neg_lane;
    up.in = _mm256_load_si256(reinterpret_cast<const v16*>(init));
    for (int k = 0; k < lanes_per_half; k++)
        init[k] = (k >= 1 && k <= down.extent && k <= L1) ? static_cast<int16_t>(open + (k - 1) * ext) : neg_lane;
    down.in = _mm256_load_si256(reinterpret_cast<const v16*>(init));
    up.mt = down.mt = _mm256_blendv_epi8(neg, _mm256_setzero_si256(), lane0);

    const v16 self_up = _mm256_cmpeq_epi16(lane_index, _mm256_set1_epi16(static_cast<int16_t>(up.self_lane)));
    const v16 self_down = _mm256_cmpeq_epi16(lane_index, _mm256_set1_epi16(static_cast<int16_t>(down.self_lane)));

    const int64_t rows = std::min(L1, L2);
    for (int64_t r = 1; r <= rows; r++) {
        // Substitution state: T[x[r]][y[r + k]] above, T[x[r + k]][y[r]] below.
        const v16 s_up = lookup(lanes.row[x[r - 1]], y + r - 1);
        const v16 s_down = lookup(lanes.col[y[r - 1]], x + r - 1);
        v16 mc_up = _mm256_adds_epi16(_mm256_max_epi16(up.mt, up.in), s_up);
        v16 mc_down = _mm256_adds_epi16(_mm256_max_epi16(down.mt, down.in), s_down);
        mc_up = _mm256_blendv_epi8(mc_up, neg, self_up);
        mc_down = _mm256_blendv_epi8(mc_down, neg, self_down);
        // Cells inside the rectangle and the live band.
        const int64_t valid_up = std::min(up.live, L2 - r);
        const int64_t valid_down = std::min(down.live, L1 - r);
        mc_up = keep_through(mc_up, lane_index, valid_up, neg);
        mc_down = keep_through(mc_down, lane_index, valid_down, neg);

        // X-drop: edge lanes dead in both rows are dropped, never lane 0.
        const uint32_t dead_up = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpgt_epi16(negt, mc_up), _mm256_cmpgt_epi16(negt, up.mt))));
        const uint32_t dead_down = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpgt_epi16(negt, mc_down), _mm256_cmpgt_epi16(negt, down.mt))));
        down.live = trimmed_edge(dead_down, down.live);
        up.live = trimmed_edge(dead_up, up.live);
        if (up.live == 0 && down.live == 0 && (dead_up & 3u) == 3u) {
            result = -t;
            return true;
        }
        up.mt = keep_through(up.mt, lane_index, up.live, neg);
        up.in = keep_through(up.in, lane_index, up.live, neg);
        mc_up = keep_through(mc_up, lane_index, up.live, neg);
        down.mt = keep_through(down.mt, lane_index, down.live, neg);
        down.in = keep_through(down.in, lane_index, down.live, neg);
        mc_down = keep_through(mc_down, lane_index, down.live, neg);

        // Gap state. Lane 0 comes from lane 1 of both halves of the previous
        // row; lane k >= 1 from lane k - 1 of this row (scanned) and lane
        // k + 1 of the previous one.
        const v16 from_prev_up =
            _mm256_max_epi16(_mm256_adds_epi16(up.in, vext), _mm256_adds_epi16(up.mt, vopen));
        const v16 from_prev_down =
            _mm256_max_epi16(_mm256_adds_epi16(down.in, vext), _mm256_adds_epi16(down.mt, vopen));
        const v16 start = _mm256_max_epi16(from_prev_up, from_prev_down);
        const int16_t start_in = static_cast<int16_t>(_mm_extract_epi16(_mm256_castsi256_si128(start), 1));
        const v16 vstart = _mm256_set1_epi16(start_in);

        auto gap_half = [&](const half_row& h, v16 mc, int64_t last) {
            v16 u = _mm256_max_epi16(lanes_down1(_mm256_max_epi16(_mm256_adds_epi16(h.in, vext),
                                                                  _mm256_adds_epi16(h.mt, vopen)),
                                                 neg),
                                     _mm256_adds_epi16(lanes_up<1>(mc, neg), vopen));
            u = _mm256_blendv_epi8(u, vstart, lane0);
            u = _mm256_max_epi16(u, _mm256_adds_epi16(lanes_up<1>(u, neg), vext));
            u = _mm256_max_epi16(u, _mm256_adds_epi16(lanes_up<2>(u, neg), vext2));
            u = _mm256_max_epi16(u, _mm256_adds_epi16(lanes_up<4>(u, neg), vext4));
            u = _mm256_max_epi16(u, _mm256_adds_epi16(lanes_up<8>(u, neg), vext8));
            return keep_through(u, lane_index, last, neg);
        };
        const v16 in_up = gap_half(up, mc_up, std::min(valid_up, up.live));
        const v16 in_down = gap_half(down, mc_down, std::min(valid_down, down.live));
        up.mt = mc_up;
        up.in = in_up;
        down.mt = mc_down;
        down.in = in_down;
    }

    alignas(32) int16_t mt[lanes_per_half], in[lanes_per_half];
    const half_row& end = D >= 0 ? up : down;
    _mm256_store_si256(reinterpret_cast<v16*>(mt), end.mt);
    _mm256_store_si256(reinterpret_cast<v16*>(in), end.in);
    const int64_t k = D >= 0 ? D : -D;
    // A column that the X-drop rule dropped keeps minus infinity to the end.
    if (k > end.live) {
        result = SG_NEG_INF;
        return true;
    }
    const int16_t value = std::max(mt[k], in[k]);
    if (value <= neg_lane + std::min(L1, L2) * lanes.score_max)
        return false;
    result = value;
    return true;
}

}  // namespace

#pragma GCC pop_options

bool bridge_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2,
                        int64_t e2, int64_t g2, int64_t bound, bool self, int64_t self_d, int64_t& result)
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
    return run_lanes(lanes, x, y, g1, g2, bound, self_d, self, result);
}

#else

bool bridge_score_lanes(const bridge_lanes&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                        int64_t, bool, int64_t, int64_t&)
{
    return false;
}

#endif
