// E-value, bit score, score threshold and the triplet mutation probability.
#include <gtest/gtest.h>

#include <cmath>

#include "statistics/karlin_altschul.h"

namespace {

// Checks the score statistics against values worked out by hand or by a second formula. The first
// two tests tie E-value, bit score and threshold to one another, so a change to one formula shows
// up as a disagreement with the rest. The last compares the triplet probability with small exact
// fractions, then with a logarithmic reference. ln2 serves as lambda where one score point should
// equal one bit.
constexpr double ln2 = 0.6931471805599453;

TEST(ScoreConversions, EvalueAndBitscore)
{
    // At score 0 the exponential is 1, leaving K m n = 0.25 * 1000 * 2000.
    EXPECT_DOUBLE_EQ(evalue_of_score(1000, 2000, 0, 0.25, 0.5), 500000.0);
    // lambda = ln 2: each score point halves the E-value.
    EXPECT_DOUBLE_EQ(evalue_of_score(1000, 2000, 10, 0.25, ln2), 500000.0 / 1024.0);
    EXPECT_DOUBLE_EQ(bitscore_of_score(10, 1.0, ln2), 10.0);
    // Halving K adds one bit, since -log2(0.5) = 1.
    EXPECT_DOUBLE_EQ(bitscore_of_score(10, 0.5, ln2), 11.0);

    // E = m n 2^-bits for the default statistics.
    const double K = 0.1621, lambda = 0.17758;
    for (int64_t score : {20, 57, 300}) {
        const double bits = bitscore_of_score(score, K, lambda);
        // The ratio makes the tolerance relative: at score 300 the E-value itself is only about
        // 1e-12.
        EXPECT_NEAR(evalue_of_score(123456, 7890123, score, K, lambda) / (123456.0 * 7890123.0 * std::pow(2.0, -bits)),
                    1.0, 1e-12);
    }
}

TEST(ScoreConversions, ScoreForEvalueIsTheThreshold)
{
    // In the last case m n = 9e18, just below the int64_t limit of about 9.22e18.
    const struct {
        int64_t m, n;
        double K, lambda, E;
    } cases[] = {
        {5000000, 5000000, 0.1621, 0.17758, 10.0},
        {5000000, 5000000, 0.1621, 0.17758, 0.001},
        {1000, 200, 0.6819, 1.3611, 10.0},
        {3000000000, 3000000000, 0.1621, 0.17758, 1e-30},
    };
    for (const auto& c : cases) {
        const int64_t s = score_for_evalue(c.m, c.n, c.K, c.lambda, c.E);
        // Alignments must score above s: s itself is too weak, s + 1 is enough.
        EXPECT_GE(evalue_of_score(c.m, c.n, s, c.K, c.lambda), c.E) << s;
        EXPECT_LT(evalue_of_score(c.m, c.n, s + 1, c.K, c.lambda), c.E) << s;
    }
    const double lambda = 0.17758, K = 0.1621;
    const int64_t lenient = score_for_evalue(5000000, 4000000, K, lambda, 10.0);
    const int64_t strict = score_for_evalue(5000000, 4000000, K, lambda, 0.001);
    // ln(10000) / 0.17758 is about 51.87, so the whole-number thresholds lie 51 or 52 apart,
    // depending on rounding.
    const auto gap = static_cast<int64_t>(std::floor(std::log(10.0 / 0.001) / lambda));
    EXPECT_GE(strict - lenient, gap);
    EXPECT_LE(strict - lenient, gap + 1);
}

// Multinomial probability in logarithms, for comparison.
double multinomial(int64_t c1, int64_t c2, int64_t c3)
{
    const double t = static_cast<double>(c1 + c2 + c3);
    // lgamma(n + 1) is ln n!, so no factorial is formed and t = 9000 stays in range.
    return std::exp(std::lgamma(t + 1) - std::lgamma(c1 + 1.0) - std::lgamma(c2 + 1.0) -
                    std::lgamma(c3 + 1.0) - t * std::log(3.0));
}

TEST(ScoreConversions, TripletMutationProbability)
{
    // For example {2, 1, 0} gives 3! / (2! 1! 0!) = 3 arrangements out of 3^3 = 27.
    const struct {
        int64_t c1, c2, c3;
        double p;
    } exact[] = {
        {0, 0, 0, 1.0}, {1, 1, 1, 6.0 / 27.0}, {1, 0, 0, 1.0 / 3.0}, {0, 0, 2, 1.0 / 9.0},
        {1, 1, 0, 2.0 / 9.0}, {2, 1, 0, 3.0 / 27.0}, {4, 0, 0, 1.0 / 81.0},
    };
    for (const auto& c : exact)
        EXPECT_DOUBLE_EQ(triplet_mutation_probability(c.c1, c.c2, c.c3), c.p)
            << c.c1 << "," << c.c2 << "," << c.c3;

    // Long alignments: t!/3^t alone overflows beyond about 215 mismatches,
    // the probability never does.
    const struct {
        int64_t c1, c2, c3;
    } large[] = {{50, 60, 70}, {72, 72, 72}, {72, 72, 73}, {100, 100, 100}, {300, 0, 0},
                 {400, 350, 420}, {3000, 3100, 2900}};
    for (const auto& c : large) {
        const double p = triplet_mutation_probability(c.c1, c.c2, c.c3);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_LE(p, 1.0);
        // Compared as a ratio because p can be tiny: {300, 0, 0} gives 3^-300, about 1e-143, where
        // an absolute tolerance would accept zero.
        EXPECT_NEAR(p / multinomial(c.c1, c.c2, c.c3), 1.0, 1e-9) << c.c1 << "," << c.c2 << "," << c.c3;
    }
}

}  // namespace
