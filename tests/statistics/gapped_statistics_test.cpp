// Gapped lambda and K: the ungapped limit, independence of the thread count,
// the score lattice, cheap gaps, the default scoring and its table; the
// share of chance alignments the default search reports, over that table.
#include "statistics/gapped_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/directtable.h"
#include "statistics/karlin_altschul.h"
#include "statistics/search_detection.h"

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

// The same values on any number of threads; with every score doubled, half
// the lambda and the same K exactly.
TEST(GappedStatistics, ThreadsAndLattice)
{
    const scheme s(3, -3, -2, 0.5);
    const gapped_estimate one = s.estimate(-16, -4, 1);
    const gapped_estimate three = s.estimate(-16, -4, 3);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.lambda, three.lambda);
    EXPECT_EQ(one.K, three.K);

    const scheme doubled(6, -6, -4, 0.5);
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

// The default costs adjusted to two files' compositions, as a run has them.
struct adjusted_default {
    int64_t core[4][4];
    double f1[4], f2[4];
    double lambda_u = 0.0;

    adjusted_default(double gc1, double gc2)
        : f1{(1 - gc1) / 2, gc1 / 2, gc1 / 2, (1 - gc1) / 2}, f2{(1 - gc2) / 2, gc2 / 2, gc2 / 2, (1 - gc2) / 2}
    {
        int64_t** m = int_directtable(32, 32, 0);
        double p[4][4];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                p[i][j] = f1[i] * f2[j];
                const int64_t s = i == j ? 5 : ((i ^ j) == 2 ? -3 : -4);
                for (int r : {i, i + 16, i == 3 ? 7 : i, i == 3 ? 23 : i + 16})
                    for (int c : {j, j + 16, j == 3 ? 7 : j, j == 3 ? 23 : j + 16})
                        m[r][c] = s;
            }
        adjust_matrix_to_composition(p, m);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                core[i][j] = m[i][j];
        lambda_u = compute_lambda(p, m);
        free_directtable(m);
    }
};

// The default costs: lambda well below the ungapped one (about 0.127 against
// 0.178 at 50 % GC); the table agrees with the estimate of a run at equal and
// at unequal compositions, the same with the files swapped, and refuses
// other gaps, contents outside its grid and scores it does not hold.
TEST(GappedStatistics, DefaultCostsAndTheirTable)
{
    const struct {
        double gc1, gc2;
    } cases[] = {{0.5, 0.5}, {0.44, 0.40}, {0.33, 0.53}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "GC " << c.gc1 << " / " << c.gc2);
        const adjusted_default d(c.gc1, c.gc2);
        const gapped_estimate e = estimate_gapped_parameters(d.core, d.f1, d.f2, -16, -4, d.lambda_u, 2);
        ASSERT_TRUE(e.ok);
        if (c.gc1 == 0.5) {
            EXPECT_NEAR(e.lambda, 0.127, 0.005);
            EXPECT_NEAR(e.K, 0.025, 0.007);
        }
        double lambda = 0.0, K = 0.0;
        ASSERT_TRUE(gapped_table_lookup(d.core, d.f1, d.f2, -16, -4, lambda, K));
        EXPECT_NEAR(lambda / e.lambda, 1.0, 0.03);
        EXPECT_NEAR(K / e.K, 1.0, 0.25);
        int64_t transposed[4][4];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                transposed[i][j] = d.core[j][i];
        double l2 = 0.0, k2 = 0.0;
        ASSERT_TRUE(gapped_table_lookup(transposed, d.f2, d.f1, -16, -4, l2, k2));
        EXPECT_DOUBLE_EQ(l2, lambda);
        EXPECT_DOUBLE_EQ(k2, K);
    }
    double lambda = 0.0, K = 0.0;
    const adjusted_default half(0.5, 0.5), low(0.25, 0.5), skewed(0.33, 0.51);
    EXPECT_FALSE(gapped_table_lookup(half.core, half.f1, half.f2, -12, -4, lambda, K));
    EXPECT_FALSE(gapped_table_lookup(low.core, low.f1, low.f2, -16, -4, lambda, K));
    EXPECT_FALSE(gapped_table_lookup(half.core, skewed.f1, skewed.f2, -16, -4, lambda, K));
}

// Wherever the share applies, it lowers the E-value of a score without
// breaking its decrease with the score (beta below the gapped lambda), the
// same at 40 % and 60 % GC; the table answers for every content from 30 % to
// 70 % (each change of the adjusted scores there has its row, however narrow
// its range) and for some pairs of unequal contents, and refuses others and
// scores it does not hold.
TEST(SearchDetection, ShareKeepsEValuesDecreasing)
{
    for (int permille = 300; permille <= 700; permille++) {
        const double gc = permille / 1000.0;
        SCOPED_TRACE(testing::Message() << "GC " << gc);
        const adjusted_default d(gc, gc);
        detection_fit fit;
        ASSERT_TRUE(detection_lookup(d.core, d.f1, d.f2, fit));
        // Half the smallest gapped lambda of the default costs (0.127, at 50 % GC).
        EXPECT_GT(fit.beta, 0.0);
        EXPECT_LT(fit.beta, 0.063);
        EXPECT_LT(log_detection_share(fit, 150, 150), -1.0);
        EXPECT_EQ(log_detection_share(fit, 100000, 150), 0.0);
        // The same scores and frequencies with A and C, G and T swapped.
        int64_t mirror[4][4];
        double f[4];
        for (int i = 0; i < 4; i++) {
            f[i] = d.f1[i ^ 1];
            for (int j = 0; j < 4; j++)
                mirror[i][j] = d.core[i ^ 1][j ^ 1];
        }
        detection_fit other;
        ASSERT_TRUE(detection_lookup(mirror, f, f, other));
        EXPECT_NEAR(other.c0, fit.c0, 1e-9);
        EXPECT_NEAR(other.beta, fit.beta, 1e-9);
    }
    // Files of unequal contents: scores the table holds near one of its
    // rows, in either order of the files; 38 % against 52.5 % has scores of
    // its own.
    const struct {
        double gc1, gc2;
        bool held;
    } pairs[] = {{0.45, 0.55, true}, {0.55, 0.45, true}, {0.40, 0.45, true}, {0.40, 0.55, true},
                 {0.35, 0.47, true},  {0.47, 0.35, true}, {0.38, 0.525, false}};
    for (const auto& c : pairs) {
        SCOPED_TRACE(testing::Message() << "GC " << c.gc1 << " / " << c.gc2);
        const adjusted_default d(c.gc1, c.gc2);
        detection_fit fit;
        EXPECT_EQ(detection_lookup(d.core, d.f1, d.f2, fit), c.held);
    }
    detection_fit fit;
    const adjusted_default low(0.2, 0.2), half(0.5, 0.5);
    EXPECT_FALSE(detection_lookup(low.core, low.f1, low.f2, fit));
    int64_t other[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            other[i][j] = half.core[i][j] + (i == j);
    EXPECT_FALSE(detection_lookup(other, half.f1, half.f2, fit));
}

}  // namespace
