// The quick extension against a plain transcription of its rules (one pass per
// diagonal shift, the running score, the X rule, the self-position rule), on
// random stretches: related, unrelated, periodic and self-compared ones; and
// the vector lanes against the scalar passes over matrices, gap costs, delta
// values and stretches that make the shifted diagonals beat one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "search/bridge_lanes.h"
#include "search/extension.h"
#include "search/quick_lanes.h"
#include "search_setup.h"

namespace {

struct ends {
    int64_t score, p1, p2;
    bool operator==(const ends&) const = default;
};

int64_t shift_at(int64_t step)
{
    return (step & 1) != 0 ? (step + 1) / 2 : -(step / 2);
}

// Left (Dir -1) reads S1[a1 - k], S2[a2 - k - s] for k = k0 + 1 ... n - 1;
// right (Dir +1) reads S1[a1 + k], S2[a2 + s + k] for k = k0 ... n - 1.
ends reference(int dir, const uint8_t* S1, int64_t a1, int64_t limit1, const uint8_t* S2, int64_t a2, int64_t limit2,
               int64_t X, int64_t score)
{
    const int64_t n = std::min(limit1, limit2) - rp.delta;
    ends out{score, a1, a2};
    int64_t best = score, e = 0, k0 = 0;
    for (int64_t step = 0; step <= 2 * rp.delta; step++) {
        const int64_t s = shift_at(step);
        const bool on_self = S1 == S2 && (dir < 0 ? a1 == a2 - s : a1 == a2 + s);
        int64_t run = s == 0 ? 0 : rp.gp_gap_open + best + rp.gp_gap_extend * std::abs(s - e);
        bool ended_early = false;
        for (int64_t k = dir < 0 ? k0 + 1 : k0; k < n; k++) {
            if (on_self) {
                ended_early = true;
                break;
            }
            const int64_t i1 = dir < 0 ? a1 - k : a1 + k;
            const int64_t i2 = dir < 0 ? a2 - k - s : a2 + s + k;
            run += rp.substitution_table[S1[i1]][S2[i2]];
            if (run < -X) {
                ended_early = true;
                break;
            }
            if (run > best) {
                best = run;
                out = {best, dir < 0 ? i1 : i1 + 1, dir < 0 ? i2 : i2 + 1};
                e = s;
                k0 = dir < 0 ? k : k + 1;
            }
        }
        if (!ended_early)
            break;
    }
    if (best <= score)
        out = {score, a1, a2};
    return out;
}

TEST(QuickExtension, MatchesTheRulesOnRandomStretches)
{
    setup_search_parameters();
    std::mt19937_64 gen(20261222);
    const char letters[] = "ACGTacgtN";
    for (int trial = 0; trial < 4000; trial++) {
        SCOPED_TRACE(trial);
        rp.delta = static_cast<int64_t>(gen() % 8);
        const int64_t X = static_cast<int64_t>(gen() % 40);
        const int64_t len = 400;
        // S2 copies S1 at a shift with a mutation rate from 0 (identical) to 1 (unrelated).
        std::vector<uint8_t> S1(len), S2(len);
        const int kind = static_cast<int>(gen() % 3);
        for (int64_t k = 0; k < len; k++)
            S1[k] = kind == 2 ? coded("AC")[k % 2] : coded(std::string(1, letters[gen() % 9]))[0];
        const int64_t offset = static_cast<int64_t>(gen() % 7) - 3;
        const double rate = static_cast<double>(gen() % 5) / 4.0;
        for (int64_t k = 0; k < len; k++) {
            const int64_t from = std::clamp<int64_t>(k - offset, 0, len - 1);
            S2[k] = (static_cast<double>(gen() % 1000) / 1000.0 < rate) ? coded(std::string(1, letters[gen() % 4]))[0]
                                                                        : S1[from];
        }
        const bool self = gen() % 4 == 0;
        const uint8_t* s1 = S1.data();
        const uint8_t* s2 = self ? s1 : S2.data();
        // Anchors far enough from both ends for the limits and the shifts.
        const int64_t a1 = 160 + static_cast<int64_t>(gen() % 80);
        const int64_t a2 = self && gen() % 2 == 0 ? a1 + static_cast<int64_t>(gen() % 9) - 4
                                                  : 160 + static_cast<int64_t>(gen() % 80);
        const int64_t limit1 = static_cast<int64_t>(gen() % 150), limit2 = static_cast<int64_t>(gen() % 150);
        const int64_t start_score = gen() % 3 == 0 ? static_cast<int64_t>(gen() % 30) : 0;

        ends left{start_score, a1, a2};
        QuickExtendLeft(s1, a1, limit1, s2, a2, limit2, X, left.score, left.p1, left.p2);
        EXPECT_EQ(left, reference(-1, s1, a1, limit1, s2, a2, limit2, X, start_score)) << "left";
        ends right{start_score, a1, a2};
        QuickExtendRight(s1, a1, limit1, s2, a2, limit2, X, right.score, right.p1, right.p2);
        EXPECT_EQ(right, reference(1, s1, a1, limit1, s2, a2, limit2, X, start_score)) << "right";
    }
}

// A stretch pair with indels near the anchor, so that several shifted
// diagonals beat the best in turn: S2 follows S1 with a drift that changes
// every few letters, point mutations, soft-masked runs and some N.
struct stretch_pair {
    std::vector<uint8_t> S1, S2;
};

stretch_pair drifting_pair(std::mt19937_64& gen, int64_t len)
{
    static const std::vector<uint8_t> upper = coded("ACGT"), lower = coded("acgt"), other = coded("NRYn");
    stretch_pair p{std::vector<uint8_t>(len), std::vector<uint8_t>(len)};
    const int64_t soft_from = static_cast<int64_t>(gen() % len), soft_to = soft_from + static_cast<int64_t>(gen() % 60);
    for (int64_t k = 0; k < len; k++) {
        const bool soft = k >= soft_from && k < soft_to;
        p.S1[k] = gen() % 50 == 0 ? other[gen() % 4] : (soft ? lower : upper)[gen() % 4];
    }
    const double rate = static_cast<double>(gen() % 6) / 10.0;
    int64_t drift = 0;
    for (int64_t k = 0; k < len; k++) {
        if (gen() % 12 == 0)
            drift = std::clamp<int64_t>(drift + static_cast<int64_t>(gen() % 5) - 2, -9, 9);
        const int64_t from = std::clamp<int64_t>(k - drift, 0, len - 1);
        p.S2[k] = static_cast<double>(gen() % 1000) / 1000.0 < rate ? (gen() % 20 == 0 ? other : upper)[gen() % 4]
                                                                    : p.S1[from];
    }
    return p;
}

// Costs of one trial: a built-in matrix, its composition-style variant (cells
// changed one by one), or a table with scores beyond 8 bits; gap costs of the
// matrix or others, now and then positive ones.
void random_costs(std::mt19937_64& gen)
{
    SelectBuiltinMatrix(static_cast<int64_t>(gen() % 5));
    const int kind = static_cast<int>(gen() % 6);
    if (kind == 1)
        for (int a = 0; a < 32; a++)
            for (int b = 0; b < 32; b++)
                rp.substitution_table[a][b] += static_cast<int64_t>(gen() % 7) - 3;
    if (kind == 2)
        rp.substitution_table[gen() % 32][gen() % 32] = gen() % 2 == 0 ? 300 : -129;
    if (kind == 3) {
        // Cheap or free gaps: the far diagonals start as high as the near ones.
        rp.gp_gap_open = -static_cast<int64_t>(gen() % 30) * static_cast<int64_t>(gen() % 2);
        rp.gp_gap_extend = -static_cast<int64_t>(gen() % 8) * static_cast<int64_t>(gen() % 2);
    }
    if (kind == 4 && gen() % 4 == 0)
        rp.gp_gap_extend = 1;
}

TEST(QuickExtension, LanesMatchTheScalarPassesAndTheRules)
{
    setup_search_parameters();
    std::mt19937_64 gen(20261223);
    int64_t lanes_taken = 0, trials = 0;
    for (int trial = 0; trial < 8000; trial++) {
        SCOPED_TRACE(trial);
        random_costs(gen);
        rp.delta = gen() % 10 == 0 ? static_cast<int64_t>(gen() % 12) : 6 + static_cast<int64_t>(gen() % 2) - static_cast<int64_t>(gen() % 7);
        const int64_t X = static_cast<int64_t>(gen() % 101);
        const int64_t len = 480;
        const stretch_pair pair = drifting_pair(gen, len);
        const bool self = gen() % 5 == 0;
        const uint8_t* s1 = pair.S1.data();
        const uint8_t* s2 = self ? s1 : pair.S2.data();
        const int64_t a1 = 200 + static_cast<int64_t>(gen() % 80);
        const int64_t a2 = self && gen() % 2 == 0 ? a1 + static_cast<int64_t>(gen() % 17) - 8 : a1 + static_cast<int64_t>(gen() % 9) - 4;
        // Limits from none to beyond the caller's window, most of them full.
        const auto limit = [&] { return gen() % 3 == 0 ? static_cast<int64_t>(gen() % 190) : 142; };
        const int64_t limit1 = limit(), limit2 = limit();
        // The caller passes 0; other scores, below -X too, check the rules beyond it.
        const int64_t start_score = gen() % 4 == 0 ? static_cast<int64_t>(gen() % 120) - 80 : 0;

        for (int dir : {-1, 1}) {
            SCOPED_TRACE(dir < 0 ? "left" : "right");
            const ends expected = reference(dir, s1, a1, limit1, s2, a2, limit2, X, start_score);
            ends out{start_score, a1, a2};
            (dir < 0 ? QuickExtendLeft : QuickExtendRight)(s1, a1, limit1, s2, a2, limit2, X, out.score, out.p1,
                                                           out.p2, nullptr);
            EXPECT_EQ(out, expected);
            // With the pair scores of prepared lanes, as the chains pass them.
            if (bridge_lanes prepared; prepare_bridge_lanes(prepared), prepared.ready) {
                ends given{start_score, a1, a2};
                (dir < 0 ? QuickExtendLeft : QuickExtendRight)(s1, a1, limit1, s2, a2, limit2, X, given.score,
                                                               given.p1, given.p2, prepared.pairs);
                EXPECT_EQ(given, expected) << "given pair scores";
            }
            ends scalar{start_score, a1, a2};
            (dir < 0 ? quick_extend_left_scalar : quick_extend_right_scalar)(s1, a1, limit1, s2, a2, limit2, X,
                                                                             scalar.score, scalar.p1, scalar.p2);
            EXPECT_EQ(scalar, expected);
            if (!quick_lanes_available())
                continue;
            ends lanes{start_score, a1, a2};
            trials++;
            if ((dir < 0 ? quick_extend_left_lanes : quick_extend_right_lanes)(
                    s1, a1, limit1, s2, a2, limit2, X, lanes.score, lanes.p1, lanes.p2, nullptr)) {
                lanes_taken++;
                EXPECT_EQ(lanes, expected);
            } else {
                EXPECT_EQ(lanes, (ends{start_score, a1, a2})) << "a refused case writes nothing";
            }
        }
    }
    // Most cases fit the lanes: the comparison above is not an empty one.
    if (quick_lanes_available()) {
        EXPECT_GT(lanes_taken, trials / 2);
    }
}


// Passes that live to the limit: S2 repeats S1 on one diagonal (a few
// mismatches, now and then an N), so that the lane of that diagonal, or the
// own diagonal, walks up to n, for every n from the smallest the lanes take
// to beyond the caller's window and every diagonal of every delta. The walks
// then end in any position of a 16-letter step, near the anchor and near n;
// the lanes get only the letters that the passes may read.
TEST(QuickExtension, LanesMatchTheScalarPassesUpToEveryLimit)
{
    setup_search_parameters();
    if (!quick_lanes_available())
        GTEST_SKIP() << "no AVX2";
    std::mt19937_64 gen(20261224);
    static const std::vector<uint8_t> bases = coded("ACGT"), other = coded("Nn");
    const int64_t len = 520, a1 = 260;
    std::vector<uint8_t> S1(len), S2(len);
    int64_t lanes_taken = 0;
    for (int64_t delta = 1; delta <= 7; delta++) {
        rp.delta = delta;
        for (int64_t s = -delta; s <= delta; s++) {
            for (int64_t limit = 0; limit <= 190; limit++) {
                SCOPED_TRACE(testing::Message() << "delta " << delta << " shift " << s << " limit " << limit);
                for (auto& c : S1)
                    c = gen() % 200 == 0 ? other[gen() % 2] : bases[gen() % 4];
                // S2[a2 + s + k] = S1[a1 + k] on the right, S2[a2 - k - s] = S1[a1 - k] on the left.
                const int64_t a2 = a1 + static_cast<int64_t>(gen() % 5) - 2;
                for (int64_t k = 0; k < len; k++) {
                    const int64_t right = k - (a2 - a1) - s, left_from = k - (a2 - a1) + s;
                    const int64_t from = k >= a2 ? right : left_from;
                    S2[k] = from >= 0 && from < len && gen() % 12 != 0 ? S1[from] : bases[gen() % 4];
                }
                const int64_t X = 10 + static_cast<int64_t>(gen() % 40);
                const int64_t n = limit - delta;
                for (int dir : {-1, 1}) {
                    const ends expected = reference(dir, S1.data(), a1, limit, S2.data(), a2, limit, X, 0);
                    if (n < 1)
                        continue;
                    // Only the letters that the passes may read, in buffers of
                    // their own: a read beyond them shows under the address sanitizer.
                    const int64_t lo1 = dir < 0 ? a1 - (n - 1) : a1, end1 = dir < 0 ? a1 : a1 + n;
                    const int64_t lo2 = dir < 0 ? a2 - (n - 1) - delta : a2 - delta;
                    const int64_t end2 = dir < 0 ? a2 + delta : a2 + n + delta;
                    const std::vector<uint8_t> s1(S1.begin() + lo1, S1.begin() + end1);
                    const std::vector<uint8_t> s2(S2.begin() + lo2, S2.begin() + end2);
                    ends lanes{0, a1 - lo1, a2 - lo2};
                    if ((dir < 0 ? quick_extend_left_lanes : quick_extend_right_lanes)(
                            s1.data(), a1 - lo1, limit, s2.data(), a2 - lo2, limit, X, lanes.score, lanes.p1,
                            lanes.p2, nullptr)) {
                        lanes_taken++;
                        EXPECT_EQ((ends{lanes.score, lanes.p1 + lo1, lanes.p2 + lo2}), expected)
                            << (dir < 0 ? "left" : "right");
                    }
                }
            }
        }
    }
    EXPECT_GT(lanes_taken, 20000);
}

}  // namespace
