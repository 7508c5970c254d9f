// Gapped lambda and K: the ungapped limit, independence of the thread count,
// the score lattice, cheap gaps, and the table of the default scoring.
#include "statistics/gapped_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/directtable.h"
#include "statistics/karlin_altschul.h"

namespace {

struct scheme {
    int64_t core[4][4];
    double freq[4];
    double lambda_u = 0.0, K_u = 0.0;

    scheme(int64_t match, int64_t transversion, int64_t transition, double gc)
        : freq{(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2}
    {
        int64_t** m = int_directtable(4, 4, 0);
        double p[4][4];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                m[i][j] = core[i][j] = i == j ? match : ((i ^ j) == 2 ? transition : transversion);
                p[i][j] = freq[i] * freq[j];
            }
        lambda_u = compute_lambda(p, m);
        K_u = computeK(p, m, lambda_u);
        free_directtable(m);
    }
    gapped_estimate estimate(int64_t open, int64_t extend, int64_t threads = 2) const
    {
        return estimate_gapped_parameters(core, freq, freq, open, extend, lambda_u, threads);
    }
};

// With gaps too dear to pay, gapped alignments are ungapped ones: the
// estimate meets the exact ungapped values of every built-in matrix (lambda
// to the estimate's few per cent, never above; K, taken with the lambda
// found, to 30 %).
TEST(GappedStatistics, ProhibitiveGapsGiveTheUngappedValues)
{
    const struct {
        int64_t match, transversion, transition;
        double gc;
    } cases[] = {{1, -3, -2, 0.5}, {2, -3, -2, 0.5}, {3, -3, -2, 0.5}, {5, -4, -3, 0.5}, {5, -4, -2, 0.35}};
    for (const auto& c : cases) {
        const scheme s(c.match, c.transversion, c.transition, c.gc);
        const gapped_estimate e = s.estimate(-1000, -1000);
        SCOPED_TRACE(testing::Message() << c.match << "," << c.transversion << "," << c.transition << " GC " << c.gc);
        ASSERT_TRUE(e.ok);
        EXPECT_LE(e.lambda, s.lambda_u);
        EXPECT_NEAR(e.lambda / s.lambda_u, 1.0, 0.03);
        EXPECT_NEAR(e.K / s.K_u, 1.0, 0.3);
    }
}

// The default scoring: a smaller lambda than the ungapped one (about 0.125
// against 0.178 at 50 % GC), the same values on any number of threads, and,
// with every score doubled, half the lambda and the same K exactly.
TEST(GappedStatistics, DefaultScoringThreadsAndLattice)
{
    const scheme s(5, -4, -3, 0.5);
    const gapped_estimate one = s.estimate(-16, -4, 1);
    const gapped_estimate three = s.estimate(-16, -4, 3);
    ASSERT_TRUE(one.ok);
    EXPECT_NEAR(one.lambda, 0.125, 0.005);
    EXPECT_NEAR(one.K, 0.023, 0.006);
    EXPECT_EQ(one.lambda, three.lambda);
    EXPECT_EQ(one.K, three.K);

    scheme doubled(10, -8, -6, 0.5);
    const gapped_estimate d = doubled.estimate(-32, -8);
    ASSERT_TRUE(d.ok);
    EXPECT_DOUBLE_EQ(d.lambda, one.lambda / 2);
    EXPECT_DOUBLE_EQ(d.K, one.K);
}

// Gaps so cheap that random alignments grow with the sequences: no estimate,
// found at once.
TEST(GappedStatistics, CheapGapsHaveNoEstimate)
{
    const scheme s(5, -4, -3, 0.5);
    const gapped_estimate e = s.estimate(-1, -1);
    EXPECT_FALSE(e.ok);
    EXPECT_LT(e.cells, int64_t{1} << 26);
}

TEST(GappedStatistics, TableOfTheDefaultScoring)
{
    const scheme s(5, -4, -3, 0.5);
    double lambda = 0.0, K = 0.0;
    ASSERT_TRUE(gapped_table_lookup(s.core, s.freq, s.freq, -16, -4, lambda, K));
    const gapped_estimate e = s.estimate(-16, -4);
    EXPECT_NEAR(lambda / e.lambda, 1.0, 0.03);
    EXPECT_NEAR(K / e.K, 1.0, 0.25);
    // Between grid points and off the diagonal: between the neighbours.
    const scheme x(5, -4, -3, 0.41), y(5, -4, -3, 0.59);
    double l1 = 0.0, l2 = 0.0, k1 = 0.0, k2 = 0.0;
    ASSERT_TRUE(gapped_table_lookup(s.core, x.freq, y.freq, -16, -4, l1, k1));
    ASSERT_TRUE(gapped_table_lookup(s.core, y.freq, x.freq, -16, -4, l2, k2));
    EXPECT_DOUBLE_EQ(l1, l2);
    EXPECT_DOUBLE_EQ(k1, k2);

    const scheme low(5, -4, -3, 0.38), other(5, -4, -2, 0.5);
    EXPECT_FALSE(gapped_table_lookup(s.core, low.freq, s.freq, -16, -4, lambda, K));
    EXPECT_FALSE(gapped_table_lookup(other.core, s.freq, s.freq, -16, -4, lambda, K));
    EXPECT_FALSE(gapped_table_lookup(s.core, s.freq, s.freq, -12, -4, lambda, K));
}

}  // namespace
