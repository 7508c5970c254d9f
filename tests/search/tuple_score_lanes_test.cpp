// Tuple scores in 8-bit lanes against the plain sum: every length that
// changes the steps (below, at and beyond 32 letters, whole and partial
// blocks), tuples at both ends of short sequences (where the letters beside a
// short tuple must be read on its other side, or cannot be read at all),
// letters other than A, C, G and T, and scores that need the whole 8 bits.
#include "search/tuple_score_lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/scoring_matrix.h"
#include "search_setup.h"

namespace {

int64_t plain_sum(const std::vector<uint8_t>& a, int64_t p1, const std::vector<uint8_t>& b, int64_t p2, int64_t n)
{
    int64_t sum = 0;
    for (int64_t k = 0; k < n; k++)
        sum += rp.substitution_table[a[p1 + k]][b[p2 + k]];
    return sum;
}

std::vector<uint8_t> bases(size_t n, std::mt19937& gen)
{
    std::vector<uint8_t> out(n);
    for (uint8_t& c : out)
        c = static_cast<uint8_t>(gen() % 4);
    return out;
}

TEST(TupleScoreLanes, SameSumAsThePlainOne)
{
    setup_search_parameters();
    struct costs_case {
        const char* name;
        int64_t costs[4];
    };
    const costs_case settings[] = {{"defaults", {5, -4, -3, -4}}, {"8-bit extremes", {127, -127, -100, -127}}};
    std::mt19937 gen(31);
    for (const costs_case& c : settings) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 4; k++)
            rp.gp_costs[k] = c.costs[k];
        BuildSubstitutionTable();
        bridge_lanes lanes;
        prepare_bridge_lanes(lanes);
        if (!lanes.ready)
            GTEST_SKIP() << "the processor has no AVX2";
        // A related pair of 300 letters, and one of 40 letters.
        for (const size_t len : {size_t{300}, size_t{40}}) {
            const std::vector<uint8_t> a = bases(len, gen);
            std::vector<uint8_t> b = a;
            for (uint8_t& x : b)
                if (gen() % 4 == 0)
                    x = static_cast<uint8_t>(gen() % 4);
            const int64_t L = static_cast<int64_t>(len);
            for (const int64_t n : {1, 2, 17, 31, 32, 33, 40, 63, 64, 65, 100, 250}) {
                if (n > L)
                    continue;
                // At the start, in the middle and at the end of both sequences,
                // and at different places in each.
                for (const auto& [p1, p2] : {std::pair<int64_t, int64_t>{0, 0}, {(L - n) / 2, (L - n) / 2},
                                             {L - n, L - n}, {0, L - n}, {L - n, 0}}) {
                    int64_t score = 0;
                    const bool taken = tuple_score_lanes(lanes, a.data(), L, p1, b.data(), L, p2, n, score);
                    // Only a short tuple that can be read with 32 letters
                    // on neither of its sides is declined.
                    const bool readable = n >= 32 || (p1 + 32 <= L && p2 + 32 <= L) || (p1 + n >= 32 && p2 + n >= 32);
                    ASSERT_EQ(taken, readable) << "n " << n << " at " << p1 << ", " << p2 << " of " << L;
                    if (taken) {
                        EXPECT_EQ(score, plain_sum(a, p1, b, p2, n)) << "n " << n << " at " << p1 << ", " << p2;
                    }
                }
            }
        }
    }
}

TEST(TupleScoreLanes, DeclinesOtherLettersOnlyWithinTheTuple)
{
    setup_search_parameters();
    BuildSubstitutionTable();
    bridge_lanes lanes;
    prepare_bridge_lanes(lanes);
    if (!lanes.ready)
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 gen(8);
    const std::vector<uint8_t> a = bases(200, gen);
    // N (and lower case) in the tuple: the caller sums; just beside it: the lanes still do.
    for (const uint8_t other : {letter_codes("N")[0], letter_codes("a")[0]}) {
        for (const int64_t n : {20, 70}) {
            std::vector<uint8_t> b = a;
            int64_t score = 0;
            b[60 + n] = other;
            b[59] = other;
            ASSERT_TRUE(tuple_score_lanes(lanes, a.data(), 200, 60, b.data(), 200, 60, n, score)) << n;
            EXPECT_EQ(score, plain_sum(a, 60, b, 60, n));
            b[60 + n - 1] = other;
            EXPECT_FALSE(tuple_score_lanes(lanes, a.data(), 200, 60, b.data(), 200, 60, n, score)) << n;
        }
    }
    lanes.ready = false;
    int64_t score = 0;
    EXPECT_FALSE(tuple_score_lanes(lanes, a.data(), 200, 0, a.data(), 200, 0, 50, score));
}

}  // namespace
