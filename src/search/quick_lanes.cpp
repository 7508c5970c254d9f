#include "search/quick_lanes.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/cpu_features.h"
#include "common/run_parameters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

bool quick_lanes_available()
{
    return processor_has_avx2();
}

#if defined(__x86_64__)

// Only this file uses AVX2; the callers check quick_lanes_available first.
// The scalar pass is included here so that it is built with the same options
// and inlines.
VESK_AVX2_BEGIN

#include "search/quick_pass.h"

namespace {

using v16 = __m256i;  // 16 lanes of 16 bits

constexpr int64_t delta_max = 7;  // 2 delta + 1 diagonals in 16 lanes
// Every lane value that matters stays within +-lane_bound (see fits_lanes).
constexpr int64_t lane_bound = 32000;

int64_t shift_of(int64_t step)
{
    return (step & 1) != 0 ? (step + 1) / 2 : -(step / 2);
}

// The substitution table in 8 bits: the 16 cells of A, C, G and T against one
// another for every extension, and whole rows converted when a step with
// other letters first asks for the row of its first-sequence letter.
struct score_rows {
    const int64_t* T;
    uint32_t built = 0;  // bit c: row c is converted
    alignas(16) int8_t row[32][32];

    explicit score_rows(const int64_t* table) : T(table) {}

    // Four 64-bit scores as 32-bit ones in the low half of the result;
    // `outside` gathers the bits that show a score beyond 8 bits (v + 128 is
    // below 256 as an unsigned number exactly when v fits).
    static __m128i narrowed(__m256i v, __m256i& outside)
    {
        const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        outside = _mm256_or_si256(outside, _mm256_srli_epi64(_mm256_add_epi64(v, _mm256_set1_epi64x(128)), 8));
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low_halves));
    }

    // False when a score of row c does not fit 8 bits.
    bool build(int c)
    {
        const int64_t* src = T + 32 * c;
        __m256i outside = _mm256_setzero_si256();
        __m128i part[8];
        for (int i = 0; i < 8; i++)
            part[i] = narrowed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)), outside);
        if (!_mm256_testz_si256(outside, outside))
            return false;
        // The values fit, so the saturating packs keep them.
        const __m128i lo = _mm_packs_epi16(_mm_packs_epi32(part[0], part[1]), _mm_packs_epi32(part[2], part[3]));
        const __m128i hi = _mm_packs_epi16(_mm_packs_epi32(part[4], part[5]), _mm_packs_epi32(part[6], part[7]));
        _mm_store_si128(reinterpret_cast<__m128i*>(row[c]), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(row[c] + 16), hi);
        built |= uint32_t{1} << c;
        return true;
    }

    // The 16 scores of A, C, G and T against one another, at a << 2 | b:
    // false when one of them does not fit 8 bits.
    bool build_pairs(__m128i& pairs) const
    {
        __m256i outside = _mm256_setzero_si256();
        __m128i part[4];
        for (int a = 0; a < 4; a++)
            part[a] = narrowed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(T + 32 * a)), outside);
        pairs = _mm_packs_epi16(_mm_packs_epi32(part[0], part[1]), _mm_packs_epi32(part[2], part[3]));
        return _mm256_testz_si256(outside, outside);
    }

    // Scores of letter c of the first sequence against 16 letters of the second.
    v16 scores(int c, __m128i letters) const
    {
        const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(row[c]));
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(row[c] + 16));
        // Bit 4 of a letter code picks the upper half of the row.
        const __m128i s = _mm_blendv_epi8(_mm_shuffle_epi8(lo, letters), _mm_shuffle_epi8(hi, letters),
                                          _mm_slli_epi16(letters, 3));
        return _mm256_cvtepi8_epi16(s);
    }
};

// pshufb masks that move bytes o.. of a register to its start (zeros after).
alignas(32) constexpr int8_t byte_shift[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// 0xFC in the first 2 delta + 1 bytes from not_base_lanes + 15 - 2 delta
// (the letters of the diagonals at one k), in the first 2 delta from
// not_base_lanes + 16 - 2 delta.
alignas(32) constexpr uint8_t not_base_lanes[32] = {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC,
                                                    0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// 16 letters from `at`, never reading past `last` (at + 15 > last happens only
// a few times per extension, near the anchor or near n); lanes past `last`
// read as 0. Needs last - 15 to be readable.
inline __m128i letters_from(const uint8_t* at, const uint8_t* last)
{
    if (at + 15 <= last) [[likely]]
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 15));
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(byte_shift + (at - (last - 15)))));
}

// Whether the lanes hold every value of the extension: with costs <= 0 and
// scores within 8 bits a live lane stays between -X and score + 128 n, and the
// starting values of the passes between them and -(|open| + |score| + 128 n
// + 2 delta |ext|); dead lanes may saturate, which changes nothing.
inline bool fits_lanes(int64_t delta, int64_t open, int64_t ext, int64_t n, int64_t X, int64_t score)
{
    constexpr int64_t piece = 8000;
    if (delta < 0 || delta > delta_max || open > 0 || ext > 0 || n + 2 * delta < 17)
        return false;
    if (open < -piece || ext < -piece || n > 240 || X < -piece || X > piece || score < -piece || score > piece)
        return false;
    const int64_t most = -open - 2 * delta * ext + std::abs(score) + 128 * n + std::abs(X) + 256;
    return most <= lane_bound;
}

// A pass (the contract of quick_pass) 16 letters a block while the block's
// letters are all A, C, G or T (codes 0 to 3) and 16 remain before n; then
// the scalar pass goes on. In a block the running scores are prefix sums;
// the lanes before the first one below -X are those the scalar pass reaches,
// and the first of their largest scores is its new best when it beats the
// best. `pairs` holds the 16 scores of the letter pairs, a << 2 | b.
template <int Step>
inline bool block_pass(const int64_t* T, __m128i pairs, const uint8_t* a, const uint8_t* b, int64_t from, int64_t n,
                       int64_t run, int64_t X, int64_t& best, int64_t& best_k)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i not_base = _mm_set1_epi8(static_cast<char>(0xFC));
    const __m256i last_lane = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,
                                               14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
    const v16 lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const v16 floor = _mm256_set1_epi16(static_cast<int16_t>(-X));
    int64_t top = best, at = -1;
    int64_t k = from;
    for (; k + 16 <= n; k += 16) {
        __m128i x, y;
        if constexpr (Step > 0) {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
            y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        } else {
            x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a - k - 15)), reverse);
            y = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b - k - 15)), reverse);
        }
        if (!_mm_testz_si128(_mm_or_si128(x, y), not_base))
            break;
        // a < 4, so the shift stays within each byte.
        v16 p = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(pairs, _mm_or_si128(_mm_slli_epi16(x, 2), y)));
        p = _mm256_add_epi16(p, _mm256_slli_si256(p, 2));
        p = _mm256_add_epi16(p, _mm256_slli_si256(p, 4));
        p = _mm256_add_epi16(p, _mm256_slli_si256(p, 8));
        p = _mm256_add_epi16(p, _mm256_shuffle_epi8(_mm256_permute2x128_si256(p, p, 0x08), last_lane));
        p = _mm256_add_epi16(p, _mm256_set1_epi16(static_cast<int16_t>(run)));
        const uint32_t dead = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(floor, p)));
        const v16 topv = _mm256_set1_epi16(static_cast<int16_t>(top));
        const uint32_t up = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(p, topv)));
        // Byte-mask bits of the lanes before the first dead one (all when none died).
        const uint32_t reached = dead != 0 ? (dead & (0u - dead)) - 1u : ~0u;
        if ((up & reached) != 0) {
            const int first_dead = dead != 0 ? __builtin_ctz(dead) / 2 : 16;
            const v16 kept = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(first_dead)), lane);
            v16 m = _mm256_blendv_epi8(topv, p, kept);
            m = _mm256_max_epi16(m, _mm256_permute2x128_si256(m, m, 0x01));
            m = _mm256_max_epi16(m, _mm256_shuffle_epi32(m, 0x4E));
            m = _mm256_max_epi16(m, _mm256_shuffle_epi32(m, 0xB1));
            m = _mm256_max_epi16(m, _mm256_srli_epi32(m, 16));
            const int16_t most = static_cast<int16_t>(_mm256_extract_epi16(m, 0));
            const uint32_t where = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi16(p, _mm256_set1_epi16(most))));
            top = most;
            at = k + __builtin_ctz(where & reached) / 2;
        }
        if (dead != 0) {
            if (at >= 0) {
                best = top;
                best_k = at;
            }
            return true;
        }
        run = static_cast<int16_t>(_mm256_extract_epi16(p, 15));
    }
    const bool early = quick_pass<Step>(T, a, b, k, n, run, X, top, at);
    if (at >= 0) {
        best = top;
        best_k = at;
    }
    return early;
}

template <int Step>
struct lane_extension {
    static constexpr bool left = Step < 0;
    const uint8_t* S1;
    int64_t p1;
    const uint8_t* S2;
    int64_t p2;
    int64_t n, X;
    int64_t delta = rp.delta, open = rp.gp_gap_open, ext = rp.gp_gap_extend;
    // The row buffer stays uninitialised: rows are written before they are read.
    score_rows rows{rp.substitution_table[0]};
    // Last second-sequence letter that a pass may read: S2[p2 - 1 + delta]
    // on the left (k >= 1), S2[p2 + n - 1 + delta] on the right.
    const uint8_t* hi = left ? S2 + p2 - 1 + delta : S2 + p2 + n - 1 + delta;
    // State of the shift loop: best score, its shift, the k just after it, its positions.
    int64_t best = 0, e = 0, from = left ? 1 : 0, q1 = p1, q2 = p2;
    // Lane of the diagonal that a self-comparison pairs with itself (-1: none).
    int self_lane = -1;
    // Scores of A, C, G and T against one another (score_rows::build_pairs,
    // or the caller's when it has them), and the same as the rows of A, C, G and T.
    const int8_t* given_pairs;
    __m128i pairs;
    alignas(16) int8_t base_row[4][16];

    lane_extension(const uint8_t* S1_, int64_t p1_, const uint8_t* S2_, int64_t p2_, int64_t n_, int64_t X_,
                   const int8_t* pairs_)
        : S1(S1_), p1(p1_), S2(S2_), p2(p2_), n(n_), X(X_), given_pairs(pairs_)
    {
    }

    // Lane i holds shift delta - i on the left (letters S2[p2 - k - delta + i])
    // and i - delta on the right (S2[p2 + k - delta + i]).
    int lane_of(int64_t s) const { return static_cast<int>(left ? delta - s : s + delta); }

    void take(int64_t s, int64_t k)
    {
        q1 = left ? p1 - k : p1 + k + 1;
        q2 = left ? p2 - k - s : p2 + s + k + 1;
        e = s;
        from = k + 1;
    }

    // Lanes of the passes of steps `first` .. 2 delta, without the self diagonal:
    // the shifts of size m and beyond, less +m when step `first` is that of -m.
    uint32_t lanes_from(int64_t first) const
    {
        const int64_t m = (first + 1) / 2;
        const uint32_t all = (uint32_t{1} << (2 * delta + 1)) - 1;
        const uint32_t inner = ((uint32_t{1} << (2 * m - 1)) - 1) << (delta - m + 1);
        uint32_t live = all & ~inner;
        if ((first & 1) == 0)
            live &= ~(uint32_t{1} << lane_of(m));
        return self_lane >= 0 ? live & ~(uint32_t{1} << self_lane) : live;
    }

    // A walk of several passes, one lane each: the running scores, the lanes
    // still alive, the largest score of each lane while it lived, the next k.
    struct walk_state {
        v16 run, alive, most;
        int64_t k;
    };

    static constexpr int16_t none = -32768;

    // The walk of the passes of the lanes `live` from the current state.
    walk_state walk_start(uint32_t live) const
    {
        const v16 bit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                          none);
        // Starting value open + best + ext |s - e| of each lane's pass.
        const v16 lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const v16 d = _mm256_set1_epi16(static_cast<int16_t>(delta));
        const v16 shifts = left ? _mm256_sub_epi16(d, lane) : _mm256_sub_epi16(lane, d);
        const v16 drift = _mm256_abs_epi16(_mm256_sub_epi16(shifts, _mm256_set1_epi16(static_cast<int16_t>(e))));
        walk_state w;
        w.run = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(open + best)),
                                 _mm256_mullo_epi16(drift, _mm256_set1_epi16(static_cast<int16_t>(ext))));
        w.alive = _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(live)), bit), bit);
        w.most = _mm256_set1_epi16(none);
        w.k = from;
        return w;
    }

    // Adds the scores of one row to every lane.
    __attribute__((always_inline)) void add_row(walk_state& w, v16 scores) const
    {
        w.run = _mm256_adds_epi16(w.run, scores);
        w.alive = _mm256_andnot_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(-X)), w.run), w.alive);
        w.most = _mm256_max_epi16(w.most, _mm256_blendv_epi8(_mm256_set1_epi16(none), w.run, w.alive));
    }

    // The 16 rows from w.k when they end at or before n and their letters are
    // all A, C, G or T; false, leaving the walk as it was, when not. The
    // letters of row w.k + j are bytes j.. (right) or 15 - j.. (left) of
    // low:high, and the row of the first-sequence letter is a 16-byte table.
    __attribute__((always_inline)) bool rows_of_bases(walk_state& w) const
    {
        const int64_t k = w.k;
        if (k + 16 > n)
            return false;
        const uint8_t* base = left ? S2 + p2 - k - delta - 15 : S2 + p2 + k - delta;
        const uint8_t* a = left ? S1 + p1 - k - 15 : S1 + p1 + k;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
        const __m128i high = letters_from(base + 16, hi);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        // The diagonals read all of low and the first 2 delta letters of high.
        const __m128i not_base = _mm_set1_epi8(static_cast<char>(0xFC));
        const __m128i not_base_high =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(not_base_lanes + 16 - 2 * delta));
        const __m128i bad =
            _mm_or_si128(_mm_and_si128(_mm_or_si128(low, x), not_base), _mm_and_si128(high, not_base_high));
        if (!_mm_testz_si128(bad, bad))
            return false;
        [&]<int... J>(std::integer_sequence<int, J...>) __attribute__((always_inline)) {
            const auto row = [&]<int R>() __attribute__((always_inline)) {
                constexpr int j = left ? 15 - R : R;
                const __m128i table = _mm_load_si128(reinterpret_cast<const __m128i*>(base_row[a[j]]));
                add_row(w, _mm256_cvtepi8_epi16(_mm_shuffle_epi8(table, _mm_alignr_epi8(high, low, j))));
            };
            (row.template operator()<J>(), ...);
        }(std::make_integer_sequence<int, 16>{});
        w.k = k + 16;
        return true;
    }

    // Walks on until every lane has died or n is reached; false when a score
    // row does not fit the lanes. Rows past the death of every lane change
    // nothing, so the test comes once per 16 rows.
    bool walk_on(walk_state& w)
    {
        // Bits above A, C, G, T in the letters of the diagonals.
        const __m128i not_base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(not_base_lanes + 15 - 2 * delta));
        while (w.k < n && !_mm256_testz_si256(w.alive, w.alive)) {
            if (rows_of_bases(w))
                continue;
            // One row at a time near n and where other letters occur.
            for (const int64_t end = std::min(n, w.k + 16); w.k < end; w.k++) {
                const int64_t k = w.k;
                const int c = S1[p1 + Step * k];
                const uint8_t* at_letters = left ? S2 + p2 - k - delta : S2 + p2 + k - delta;
                const __m128i letters = letters_from(at_letters, hi);
                v16 scores;
                if (c < 4 && _mm_testz_si128(letters, not_base)) [[likely]] {
                    scores = _mm256_cvtepi8_epi16(
                        _mm_shuffle_epi8(pairs, _mm_or_si128(letters, _mm_set1_epi8(static_cast<char>(c << 2)))));
                } else {
                    if (((rows.built >> c) & 1) == 0 && !rows.build(c))
                        return false;
                    scores = rows.scores(c, letters);
                }
                add_row(w, scores);
            }
        }
        return true;
    }

    // The shift loop; false when a score row does not fit the lanes.
    bool run(int64_t& score, int64_t& out1, int64_t& out2)
    {
        const int64_t initial = score;
        best = score;
        if (S1 == S2) {
            const int64_t s = left ? p2 - p1 : p1 - p2;
            if (s >= -delta && s <= delta)
                self_lane = lane_of(s);
        }
        if (given_pairs != nullptr)
            pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(given_pairs));
        else if (!rows.build_pairs(pairs))
            return false;
        _mm_store_si128(reinterpret_cast<__m128i*>(base_row[0]), pairs);
        _mm_store_si128(reinterpret_cast<__m128i*>(base_row[1]), _mm_srli_si128(pairs, 4));
        _mm_store_si128(reinterpret_cast<__m128i*>(base_row[2]), _mm_srli_si128(pairs, 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(base_row[3]), _mm_srli_si128(pairs, 12));
        bool going;
        if (self_lane == lane_of(0)) {
            going = from < n;
        } else {
            int64_t k = -1;
            going = block_pass<Step>(rows.T, pairs, S1 + p1, S2 + p2, from, n, 0, X, best, k);
            if (k >= 0)
                take(0, k);
        }
        int64_t step = 1;
        while (going && step <= 2 * delta && from < n) {
            walk_state w = walk_start(lanes_from(step));
            if (!walk_on(w))
                return false;
            const uint32_t beat = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpgt_epi16(w.most, _mm256_set1_epi16(static_cast<int16_t>(best)))));
            const uint32_t reached = static_cast<uint32_t>(_mm256_movemask_epi8(w.alive));
            if (((beat | reached) & 0x55555555u) == 0)
                break;  // every pass died without beating the best
            // The first of them in shift order that beat the best or reached n
            // settles the state as its own pass does; the walk then goes on after it.
            for (; step <= 2 * delta; step++) {
                const int64_t s = shift_of(step);
                const int lane = lane_of(s);
                if (lane == self_lane)
                    continue;
                if (((beat >> (2 * lane)) & 1) != 0) {
                    const int64_t run0 = open + best + ext * std::abs(s - e);
                    const uint8_t* b = left ? S2 + p2 - s : S2 + p2 + s;
                    int64_t k = -1;
                    going = block_pass<Step>(rows.T, pairs, S1 + p1, b, from, n, run0, X, best, k);
                    take(s, k);
                    step++;
                    break;
                }
                if (((reached >> (2 * lane)) & 1) != 0) {
                    going = false;
                    break;
                }
            }
        }
        if (best > initial) {
            score = best;
            out1 = q1;
            out2 = q2;
        }
        return true;
    }
};

template <int Step>
bool extend_in_lanes(const uint8_t* S1, int64_t p1, int64_t limit1, const uint8_t* S2, int64_t p2, int64_t limit2,
                     int64_t X, int64_t& score, int64_t& out1, int64_t& out2, const int8_t* pairs)
{
    const int64_t delta = rp.delta;
    const int64_t n = std::min(limit1, limit2) - delta;
    if (!fits_lanes(delta, rp.gp_gap_open, rp.gp_gap_extend, n, X, score))
        return false;
    // letters_from reads up to 15 letters before the last one a pass may read:
    // n + 2 delta >= 17 keeps them among the letters the passes may read.
    lane_extension<Step> x(S1, p1, S2, p2, n, X, pairs);
    return x.run(score, out1, out2);
}

}  // namespace

bool quick_extend_left_lanes(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                             int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                             const int8_t* pairs)
{
    return extend_in_lanes<-1>(S1, start1, limit1, S2, start2, limit2, X, score, out_start1, out_start2, pairs);
}

bool quick_extend_right_lanes(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                              int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                              const int8_t* pairs)
{
    return extend_in_lanes<1>(S1, end1, limit1, S2, end2, limit2, X, score, out_end1, out_end2, pairs);
}

VESK_AVX2_END

#else

bool quick_extend_left_lanes(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                             int64_t&, int64_t&, const int8_t*)
{
    return false;
}

bool quick_extend_right_lanes(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t,
                              int64_t&, int64_t&, int64_t&, const int8_t*)
{
    return false;
}

#endif
