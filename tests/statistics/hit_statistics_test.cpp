// rho and delta of the two-hit criterion, the shift distribution and the
// bound on rho.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "statistics/hit_statistics.h"

namespace {

struct hit_case {
    const char* name;
    int64_t k;  // first seed's weight in bits, halved
    int mutation, indel, alpha;  // percentages, as given to -m, -i, -a
    int64_t rho, delta;
};

// Expected values come from a run-length Markov chain and an explicit
// step-by-step random walk, independent of the ring and squaring used here.
const hit_case hit_cases[] = {
    {"defaults", 9, 25, 8, 5, 135, 6},
    {"m10", 9, 10, 8, 5, 36, 3},
    {"a1", 9, 25, 8, 1, 204, 10},
    {"m0_gives_k_plus_1", 9, 0, 8, 5, 10, 2},
    {"i0_no_drift", 9, 25, 0, 5, 135, 0},
    {"i100", 9, 25, 100, 5, 135, 23},
    {"odd_weight_seed_k2", 2, 25, 8, 5, 8, 2},
    {"odd_weight_seed_k2_a1", 2, 25, 8, 1, 11, 3},
    {"m50", 9, 50, 8, 5, 3048, 31},
};

TEST(HitStatistics, RhoAndDeltaTable)
{
    for (const hit_case& c : hit_cases) {
        SCOPED_TRACE(c.name);
        const double q = 1.0 - c.mutation / 100.0;
        const double alpha = c.alpha / 100.0;
        const int64_t rho = waiting_time_distrib_2(c.k, q, alpha);
        EXPECT_EQ(rho, c.rho);
        EXPECT_EQ(drift_bound(rho, c.indel / 100.0, alpha), c.delta);
    }
}

TEST(HitStatistics, PowerBySquaring)
{
    EXPECT_EQ(power_by_squaring(0.5, 10), 1.0 / 1024.0);
    EXPECT_EQ(power_by_squaring(3.0, 5), 243.0);
    EXPECT_EQ(power_by_squaring(0.75, 0), 1.0);
    EXPECT_EQ(power_by_squaring(1.0, 1000000), 1.0);
    EXPECT_NEAR(power_by_squaring(0.75, 9), std::pow(0.75, 9), 1e-15);
}

TEST(HitStatistics, ShiftDistributionOfFewSteps)
{
    const double x = 0.08;
    const std::vector<double> one = randomwalk_probability_of_pos3(1, x);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_DOUBLE_EQ(one[0], 0.04);
    EXPECT_DOUBLE_EQ(one[1], 0.92);
    EXPECT_DOUBLE_EQ(one[2], 0.04);

    // Three steps: shift 3 needs three +1 steps, shift 0 either none or one
    // of each direction (6 orders).
    const std::vector<double> three = randomwalk_probability_of_pos3(3, x);
    ASSERT_EQ(three.size(), 7u);
    const double h = x / 2, s = 1 - x;
    EXPECT_DOUBLE_EQ(three[6], h * h * h);
    EXPECT_DOUBLE_EQ(three[0], h * h * h);
    EXPECT_DOUBLE_EQ(three[5], 3 * h * h * s);
    EXPECT_DOUBLE_EQ(three[4], 3 * h * s * s + 3 * h * h * h);
    EXPECT_DOUBLE_EQ(three[3], s * s * s + 6 * h * h * s);
}

// The plain product over every coefficient pair, outer index over the first
// factor: the reference for the sums, term for term.
std::vector<double> reference_walk(int64_t r, double x)
{
    const int64_t size = 2 * r + 1;
    std::vector<double> u(size, 0.0), f(size, 0.0), t(size, 0.0);
    u[r - 1] = x / 2;
    u[r] = 1 - x;
    u[r + 1] = x / 2;
    f[r] = 1.0;
    auto multiply = [&](const std::vector<double>& a, const std::vector<double>& b) {
        std::fill(t.begin(), t.end(), 0.0);
        for (int64_t i = 0; i < size; i++)
            for (int64_t j = 0; j < size; j++) {
                const int64_t k = i + j - r;
                if (k >= 0 && k < size)
                    t[k] += a[i] * b[j];
            }
    };
    for (int64_t bits = r; bits > 0;) {
        if (bits & 1) {
            multiply(f, u);
            f = t;
        }
        bits >>= 1;
        if (bits > 0) {
            multiply(u, u);
            u = t;
        }
    }
    return f;
}

TEST(HitStatistics, ShiftDistributionMatchesFullProductBitForBit)
{
    const struct {
        int64_t r;
        double x;
    } cases[] = {{1, 0.08}, {2, 0.5}, {135, 0.08}, {204, 1.0}, {255, 0.3}, {256, 0.0}, {300, 0.99}};
    for (const auto& c : cases) {
        SCOPED_TRACE("r=" + std::to_string(c.r) + " x=" + std::to_string(c.x));
        const std::vector<double> got = randomwalk_probability_of_pos3(c.r, c.x);
        const std::vector<double> want = reference_walk(c.r, c.x);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], want[i]) << "coefficient " << i;
    }
}

TEST(HitStatistics, FullIndelRateLeavesOddShiftsEmpty)
{
    // With x = 1 every step moves: after an even number of steps the shift is even.
    const std::vector<double> f = randomwalk_probability_of_pos3(10, 1.0);
    double total = 0.0;
    for (int64_t s = -10; s <= 10; s++) {
        total += f[10 + s];
        if (s % 2 != 0) {
            EXPECT_EQ(f[10 + s], 0.0) << "shift " << s;
        }
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(f[10], 252.0 / 1024.0);
}

TEST(HitStatistics, DriftOfNoStepsIsZero)
{
    EXPECT_EQ(drift_bound(0, 0.08, 0.05), 0);
}

const char rho_limit_message[] =
    "* Error : \"the mutation rate (-m), the tolerance (-a) and the first seed's weight give a hit "
    "distance rho above 10000 bases : please lower -m or -a, or use a lighter seed (-p)\" \n";

TEST(HitStatistics, RhoJustBelowTheLimitIsAccepted)
{
    // -m 66 -a 67 with the default seeds.
    const int64_t rho = waiting_time_distrib_2(9, 0.34, 0.67);
    EXPECT_EQ(rho, 9999);
    EXPECT_LE(rho, max_rho);
    EXPECT_GT(drift_bound(rho, 0.08, 0.67), 0);
    // The drift at the largest rho, with the widest walk.
    EXPECT_EQ(drift_bound(max_rho, 1.0, 0.05), 196);
}

TEST(HitStatisticsDeathTest, RhoAboveTheLimitEndsTheRun)
{
    // -m 63 -a 44 with the default seeds would need rho = 10028.
    EXPECT_EXIT(waiting_time_distrib_2(9, 0.37, 0.44), testing::ExitedWithCode(1),
                testing::Eq(std::string(rho_limit_message)));
    // -m 90: some 10^9 rounds without the bound.
    EXPECT_EXIT(waiting_time_distrib_2(9, 0.10, 0.05), testing::ExitedWithCode(1),
                testing::Eq(std::string(rho_limit_message)));
}

}  // namespace
