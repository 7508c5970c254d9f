// The bridge DP in 8- and 16-bit lanes against the 64-bit DP: BridgeScore with
// the lanes prepared must give what it gives without them, for every outcome
// (stopped by the X-drop rule, end column dropped, a score reached), and
// BridgeScoreAbove must keep every score above its floor. Each kind of lanes
// is also checked alone: whatever it accepts must be exact. Where the
// processor has AVX-512, the 8-bit lanes run in both of their builds.
#include "search/bridge_lanes.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "alignment/realign.h"
#include "search_setup.h"

namespace {

struct lane_setting {
    const char* name;
    int64_t costs[4];
    int64_t gap_open, gap_extend, delta;
};

// A related copy of `from`: substitutions, and indels of one to three letters.
std::vector<uint8_t> mutated(const std::vector<uint8_t>& from, double rate, std::mt19937& gen)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<uint8_t> out;
    for (size_t k = 0; k < from.size(); k++) {
        const double x = u(gen);
        if (x < rate * 0.1)
            continue;
        if (x < rate * 0.2)
            for (unsigned n = gen() % 3 + 1; n > 0; n--)
                out.push_back(static_cast<uint8_t>(gen() % 4));
        out.push_back(x < rate ? static_cast<uint8_t>(gen() % 4) : from[k]);
    }
    return out;
}

std::vector<uint8_t> random_codes(size_t n, std::mt19937& gen, bool all_letters)
{
    std::vector<uint8_t> out(n);
    for (uint8_t& c : out)
        c = static_cast<uint8_t>(all_letters ? gen() % 32 : gen() % 4);
    return out;
}

class BridgeLanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup_search_parameters();
        f = new_test_feature();
    }
    // The lanes, in the build the test asks for when the processor has it.
    void prepare()
    {
        prepare_bridge_lanes(f->lanes);
        f->lanes.registers32 = f->lanes.registers32 && registers32;
    }
    // The lane result, or the 64-bit one when the lanes decline.
    int64_t both(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                 int64_t bound, int64_t& wide)
    {
        f->lanes.ready = false;
        wide = BridgeScore(S1, e1, g1, S2, e2, g2, bound, f);
        prepare();
        const int64_t lanes = BridgeScore(S1, e1, g1, S2, e2, g2, bound, f);
        f->lanes.ready = false;
        return lanes;
    }
    feature* f = nullptr;
    bool registers32 = false;
};

// The 8-bit lanes' build: 16 or 32 vector registers.
class BridgeLaneBuilds : public BridgeLanes, public ::testing::WithParamInterface<bool> {};

TEST_P(BridgeLaneBuilds, SameScoresAsThe64BitDp)
{
    prepare_bridge_lanes(f->lanes);
    if (!f->lanes.ready)
        GTEST_SKIP() << "the processor has no AVX2";
    registers32 = GetParam();
    if (registers32 && !f->lanes.registers32)
        GTEST_SKIP() << "the processor has no AVX-512 (VL, BW)";

    const lane_setting settings[] = {
        {"defaults", {5, -4, -3, -4}, -16, -4, 6},
        {"delta 0", {5, -4, -3, -4}, -16, -4, 0},
        {"delta 3, cheap gaps", {5, -4, -3, -4}, -6, -1, 3},
        {"delta 7, large scores", {100, -90, -60, -120}, -300, -40, 7},
        {"delta 9 (one half only fits for |g2 - g1| <= 5)", {2, -3, -1, -3}, -5, -2, 9},
    };
    std::mt19937 gen(2026);
    int64_t stopped = 0, dropped = 0, scored = 0;
    int64_t narrow_taken = 0, narrow_declined = 0;
    for (const lane_setting& s : settings) {
        SCOPED_TRACE(s.name);
        for (int k = 0; k < 4; k++)
            rp.gp_costs[k] = s.costs[k];
        rp.gp_gap_open = s.gap_open;
        rp.gp_gap_extend = s.gap_extend;
        rp.delta = s.delta;
        BuildSubstitutionTable();

        for (int trial = 0; trial < 3000; trial++) {
            const bool related = trial % 3 != 0;
            const bool all_letters = trial % 7 == 0;
            const std::vector<uint8_t> a = random_codes(400, gen, all_letters);
            const std::vector<uint8_t> b = related ? mutated(a, 0.05 + 0.05 * (trial % 6), gen)
                                                   : random_codes(400, gen, all_letters);
            const int64_t g1 = 1 + static_cast<int64_t>(gen() % 250);
            const int64_t g2 = std::clamp<int64_t>(g1 + static_cast<int64_t>(gen() % 25) - 12, 1,
                                                   static_cast<int64_t>(b.size()) - 20);
            const int64_t bound = static_cast<int64_t>(gen() % 160) - 10 + (trial % 5 == 0 ? 3000 : 0);
            int64_t wide;
            const int64_t lanes = both(a.data(), 10, g1, b.data(), 10, g2, bound, wide);
            ASSERT_EQ(lanes, wide) << "trial " << trial << " g1 " << g1 << " g2 " << g2 << " bound " << bound;
            (wide == -bound ? stopped : wide == SG_NEG_INF ? dropped : scored)++;

            // Each kind of lanes alone.
            prepare();
            for (const bool narrow : {true, false}) {
                int64_t alone = 0;
                const bool taken = bridge_score_in_lanes(f->lanes, a.data(), 10, g1, b.data(), 10, g2, bound,
                                                         INT64_MIN, false, 0, narrow, !narrow, alone);
                if (taken) {
                    ASSERT_EQ(alone, wide) << (narrow ? "8" : "16") << "-bit lanes, trial " << trial;
                }
                if (narrow && f->lanes.narrow)
                    (taken ? narrow_taken : narrow_declined)++;
            }
            f->lanes.ready = false;

            // Where only a score above a floor matters, that score is kept and
            // any other stays at or below the floor.
            const int64_t floor = -static_cast<int64_t>(gen() % 120);
            prepare();
            const int64_t above = BridgeScoreAbove(a.data(), 10, g1, b.data(), 10, g2, bound, floor, f);
            f->lanes.ready = false;
            if (wide > floor)
                ASSERT_EQ(above, wide) << "floor " << floor << " trial " << trial;
            else
                ASSERT_LE(above, floor) << "trial " << trial;

            // A self-comparison whose band holds the main diagonal.
            const int64_t e2 = 10 + static_cast<int64_t>(gen() % 9) - 4;
            const int64_t lanes_self = both(a.data(), 10, g1, a.data(), e2, g2, bound, wide);
            ASSERT_EQ(lanes_self, wide) << "self trial " << trial << " e2 " << e2;
        }
    }
    // Every outcome was met, and the 8-bit lanes both took bridges and handed
    // some (scores beyond 8 bits, thresholds above 127) to the 16-bit ones.
    EXPECT_GT(stopped, 100);
    EXPECT_GT(dropped, 100);
    EXPECT_GT(scored, 100);
    EXPECT_GT(narrow_taken, 1000);
    EXPECT_GT(narrow_declined, 100);
}

INSTANTIATE_TEST_SUITE_P(Registers, BridgeLaneBuilds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "32" : "16"; });

TEST_F(BridgeLanes, SelfPositionFarFromTheBand)
{
    prepare_bridge_lanes(f->lanes);
    if (!f->lanes.ready)
        GTEST_SKIP() << "the processor has no AVX2";
    // A sequence of period 65536 compared with itself 65539 letters apart:
    // offset +3 of the band is a perfect diagonal that pairs no position with
    // itself, so it must score in every kind of lanes.
    std::mt19937 gen(11);
    const std::vector<uint8_t> unit = random_codes(65536, gen, false);
    std::vector<uint8_t> a(unit);
    a.insert(a.end(), unit.begin(), unit.begin() + 2000);
    for (const int64_t g1 : {5, 20, 60, 200}) {
        const int64_t g2 = g1 + 3, e1 = 65539 + 100, e2 = 100;
        f->lanes.ready = false;
        const int64_t wide = BridgeScore(a.data(), e1, g1, a.data(), e2, g2, 50, f);
        prepare_bridge_lanes(f->lanes);
        for (const bool narrow : {true, false}) {
            int64_t alone = 0;
            if (bridge_score_in_lanes(f->lanes, a.data(), e1, g1, a.data(), e2, g2, 50, INT64_MIN, true, e1 - e2,
                                      narrow, !narrow, alone)) {
                EXPECT_EQ(alone, wide) << (narrow ? "8" : "16") << "-bit lanes, g1 " << g1;
            } else {
                EXPECT_TRUE(narrow && g1 * 5 > 120) << "declined, g1 " << g1;
            }
        }
    }
}

TEST_F(BridgeLanes, DeclineWhatDoesNotFitTheLanes)
{
    prepare_bridge_lanes(f->lanes);
    if (!f->lanes.ready)
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 gen(5);
    const std::vector<uint8_t> a = random_codes(6000, gen, false);
    int64_t result = 0;
    const auto lanes = [&](int64_t g1, int64_t g2, int64_t bound) {
        return bridge_score_lanes(f->lanes, a.data(), 0, g1, a.data(), 3000, g2, bound, INT64_MIN, false, 0, result);
    };
    // delta 6: offsets up to delta + 1 + |g2 - g1| must fit 16 lanes.
    EXPECT_TRUE(lanes(100, 108, 50));
    EXPECT_FALSE(lanes(100, 109, 50));
    EXPECT_FALSE(lanes(109, 100, 50));
    // Gaps copied into the lane buffers, and thresholds far below the floor.
    EXPECT_TRUE(lanes(2048, 2048, 50));
    EXPECT_FALSE(lanes(2049, 2049, 50));
    EXPECT_TRUE(lanes(100, 100, 16000));
    EXPECT_FALSE(lanes(100, 100, 16001));

    // A score beyond 8 bits leaves the lanes unready.
    rp.substitution_table[0][0] = 128;
    prepare_bridge_lanes(f->lanes);
    EXPECT_FALSE(f->lanes.ready);
    BuildSubstitutionTable();
}

}  // namespace
