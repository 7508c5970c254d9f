// The quick extension against a plain transcription of its rules (one pass per
// diagonal shift, the running score, the X rule, the self-position rule), on
// random stretches: related, unrelated, periodic and self-compared ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "search/extension.h"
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

}  // namespace
