/*
 * Adds up the substitution scores of two aligned letter runs by table lookup, 32 pairs at a time.
 * The entry point turns away unready tables and unsuitable lengths before any AVX2 instruction
 * runs. sum_in_lanes then picks which 32-byte windows to load, and lane_sum gathers both the
 * scores and any unusable letters. Those letters are tested once, after the last step, so score is
 * written only on success. Builds for other processors refuse every call.
 */
#include "search/tuple_score_lanes.h"

#include "common/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Each step adds at most 32 x 127 to eight 32-bit sums.
constexpr int64_t longest = int64_t{1} << 20;

}  // namespace

#if defined(__x86_64__)

// The lanes are ready only on a processor with AVX2.
VESK_AVX2_BEGIN

namespace {

struct lane_sum {
    __m256i pairs;  // the 16 base-pair scores in both halves
    __m256i sum = _mm256_setzero_si256();
    __m256i bad = _mm256_setzero_si256();

    // Adds the pairs of the lanes set in `keep` (bytes of 0 or -1).
    void add(const uint8_t* x, const uint8_t* y, __m256i keep)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
        const __m256i letters = _mm256_and_si256(_mm256_or_si256(a, b), keep);
        // A code of 4 or more leaves a bit under 0xFC. Masking with keep first stops a
        // neighbouring letter from refusing the tuple.
        bad = _mm256_or_si256(bad, _mm256_and_si256(letters, _mm256_set1_epi8(static_cast<char>(0xFC))));
        // With both codes below 4 the shift stays within each byte; other
        // lanes only matter through `bad`.
        const __m256i index = _mm256_or_si256(_mm256_slli_epi16(a, 2), b);
        // The score of codes a and b sits at byte 4a + b: 2 and 1 read byte 9.
        const __m256i scores = _mm256_and_si256(_mm256_shuffle_epi8(pairs, _mm256_and_si256(index, _mm256_set1_epi8(15))), keep);
        // maddubs takes its first operand as unsigned and its second as signed, so the scores must
        // come second to keep their sign.
        const __m256i sums16 = _mm256_maddubs_epi16(_mm256_set1_epi8(1), scores);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(sums16, _mm256_set1_epi16(1)));
    }

    int64_t total() const
    {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        return _mm_cvtsi128_si32(s);
    }
};

bool sum_in_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t L1, int64_t p1, const uint8_t* S2,
                  int64_t L2, int64_t p2, int64_t n, int64_t& score)
{
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    lane_sum s{_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.pairs)))};
    const uint8_t* x = S1 + p1;
    const uint8_t* y = S2 + p2;
    if (n >= 32) {
        // With n = 40, one full step leaves k = 32; the second load starts at letter 8 and keeps
        // lanes 24 to 31, letters 32 to 39.
        int64_t k = 0;
        for (; k + 32 <= n; k += 32)
            s.add(x + k, y + k, _mm256_set1_epi8(-1));
        // The last 32 letters, less those already added.
        if (k < n)
            s.add(x + n - 32, y + n - 32, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(static_cast<char>(31 - (n - k)))));
    } else if (p1 + 32 <= L1 && p2 + 32 <= L2) {
        // n is below 32 here: n = 20 keeps lanes 0 to 19.
        s.add(x, y, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(n)), index));
    } else if (p1 + n >= 32 && p2 + n >= 32) {
        // The window ends with the tuple: n = 20 starts 12 letters early and keeps lanes 12 to 31.
        s.add(x + n - 32, y + n - 32, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(static_cast<char>(31 - n))));
    } else {
        return false;
    }
    if (!_mm256_testz_si256(s.bad, s.bad))
        return false;
    score = s.total();
    return true;
}

}  // namespace

VESK_AVX2_END

bool tuple_score_lanes(const bridge_lanes& lanes, const uint8_t* S1, int64_t L1, int64_t p1, const uint8_t* S2,
                       int64_t L2, int64_t p2, int64_t n, int64_t& score)
{
    if (!lanes.ready || n <= 0 || n > longest)
        return false;
    return sum_in_lanes(lanes, S1, L1, p1, S2, L2, p2, n, score);
}

#else

bool tuple_score_lanes(const bridge_lanes&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                       int64_t, int64_t&)
{
    return false;
}

#endif
