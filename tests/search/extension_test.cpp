// Chain-end extensions (quick and banded X-drop), bridge scores and the -O limit.
#include "search/extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/messages.h"
#include "search_setup.h"

namespace {

class Extension : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup_search_parameters();
        f = new_test_feature();
    }
    feature* f = nullptr;
};

enum class kind { quick, xdrop };
enum class side { left, right };

struct ext_case {
    const char* name;
    kind k;
    side s;
    std::string s1, s2;
    int64_t anchor1, anchor2, limit1, limit2;
    int64_t delta;
    bool self;  // S2 is S1 itself
    int64_t score, pos1, pos2;
};

std::string reversed(std::string s)
{
    std::reverse(s.begin(), s.end());
    return s;
}

// P: 20 letters with no repeat; Q: a period of 4 that scores -4 at every
// pair when shifted by one.
const std::string P = "GATTACAGGCTTCAAGCTAG";
const std::string Q = repeat("ACGT", 25);
// S2 holds one letter more than S1 after P.
const std::string indel1 = P + Q, indel2 = P + "C" + Q;
// Ten matches, forty mismatches, fifty matches.
const std::string head = "ACGTTGCAAC", tail50 = repeat("GATTACAGGC", 5);
const std::string drop1 = head + repeat("A", 40) + tail50, drop2 = head + repeat("C", 40) + tail50;
const std::string AC = repeat("AC", 30);

std::vector<ext_case> extension_cases()
{
    return {
        // The quick pass on the diagonal dies in Q, then shift +1 finds Q.
        {"quick right indel", kind::quick, side::right, indel1, indel2, 0, 0, 120, 120, 6, false, 550, 114, 115},
        // The left pass consumes one base less than the right one (k from 1 to n - 1).
        {"quick left indel", kind::quick, side::left, reversed(indel1), reversed(indel2), 120, 121, 120, 120, 6, false,
         545, 7, 7},
        // The gapped extension: 119 matches and one gap of one letter.
        {"xdrop right indel", kind::xdrop, side::right, indel1, indel2, 0, 0, 120, 120, 6, false, 579, 119, 120},
        {"xdrop left indel", kind::xdrop, side::left, reversed(indel1), reversed(indel2), 120, 121, 120, 120, 6, false,
         579, 1, 1},
        // The forty mismatches stop both extensions: the fifty matches after them are not reached.
        {"quick right x-drop", kind::quick, side::right, drop1, drop2, 0, 0, 100, 100, 6, false, 50, 10, 10},
        {"xdrop right x-drop", kind::xdrop, side::right, drop1, drop2, 0, 0, 100, 100, 6, false, 50, 10, 10},
        {"quick left x-drop", kind::quick, side::left, reversed(drop1), reversed(drop2), 100, 100, 100, 100, 6, false,
         50, 90, 90},
        {"xdrop left x-drop", kind::xdrop, side::left, reversed(drop1), reversed(drop2), 100, 100, 100, 100, 6, false,
         50, 90, 90},
        // Every step scores negatively: the end and the score stay.
        {"quick right negative", kind::quick, side::right, repeat("A", 60), repeat("C", 60), 10, 10, 40, 40, 6, false,
         0, 10, 10},
        {"xdrop right negative", kind::xdrop, side::right, repeat("A", 60), repeat("C", 60), 10, 10, 40, 40, 6, false,
         0, 10, 10},
        {"quick left negative", kind::quick, side::left, repeat("A", 60), repeat("C", 60), 50, 50, 40, 40, 6, false, 0,
         50, 50},
        {"xdrop left negative", kind::xdrop, side::left, repeat("A", 60), repeat("C", 60), 50, 50, 40, 40, 6, false, 0,
         50, 50},
        // At a border (no room on one side) nothing moves.
        {"quick right border", kind::quick, side::right, AC, AC, 60, 30, 0, 30, 6, false, 0, 60, 30},
        {"xdrop right border", kind::xdrop, side::right, AC, AC, 60, 30, 0, 30, 6, false, 0, 60, 30},
        {"quick left border", kind::quick, side::left, AC, AC, 30, 0, 30, 0, 6, false, 0, 30, 0},
        {"xdrop left border", kind::xdrop, side::left, AC, AC, 0, 30, 0, 30, 6, false, 0, 0, 30},
        // A sequence compared with itself is never extended along its main
        // diagonal; a copy of it at another address is.
        {"quick right self", kind::quick, side::right, AC, AC, 30, 30, 30, 30, 0, true, 0, 30, 30},
        {"xdrop right self", kind::xdrop, side::right, AC, AC, 30, 30, 30, 30, 0, true, 0, 30, 30},
        {"quick left self", kind::quick, side::left, AC, AC, 30, 30, 30, 30, 0, true, 0, 30, 30},
        {"xdrop left self", kind::xdrop, side::left, AC, AC, 30, 30, 30, 30, 0, true, 0, 30, 30},
        {"quick right copy", kind::quick, side::right, AC, AC, 30, 30, 30, 30, 0, false, 150, 60, 60},
        {"xdrop right copy", kind::xdrop, side::right, AC, AC, 30, 30, 30, 30, 0, false, 150, 60, 60},
        {"quick left copy", kind::quick, side::left, AC, AC, 30, 30, 30, 30, 0, false, 145, 1, 1},
        {"xdrop left copy", kind::xdrop, side::left, AC, AC, 30, 30, 30, 30, 0, false, 150, 0, 0},
    };
}

TEST_F(Extension, StopRulesBordersAndSelfPositions)
{
    for (const ext_case& c : extension_cases()) {
        SCOPED_TRACE(c.name);
        rp.delta = c.delta;
        const std::vector<uint8_t> S1 = coded(c.s1);
        const std::vector<uint8_t> S2 = coded(c.s2);
        const uint8_t* s1 = S1.data();
        const uint8_t* s2 = c.self ? s1 : S2.data();
        int64_t score = 0, p1 = c.anchor1, p2 = c.anchor2;
        const int64_t X = rp.gp_xdrop;
        if (c.k == kind::quick && c.s == side::left)
            QuickExtendLeft(s1, c.anchor1, c.limit1, s2, c.anchor2, c.limit2, X, score, p1, p2);
        else if (c.k == kind::quick)
            QuickExtendRight(s1, c.anchor1, c.limit1, s2, c.anchor2, c.limit2, X, score, p1, p2);
        else if (c.s == side::left)
            XdropExtendLeft(s1, c.anchor1, c.limit1, s2, c.anchor2, c.limit2, X, score, p1, p2, f);
        else
            XdropExtendRight(s1, c.anchor1, c.limit1, s2, c.anchor2, c.limit2, X, score, p1, p2, f);
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(p1, c.pos1);
        EXPECT_EQ(p2, c.pos2);
    }
}

TEST_F(Extension, ScoreArgumentIsTheBarToBeat)
{
    // Ten matches score 50: an extension that starts at 60 finds nothing better.
    // (The quick extension reads delta letters before the chain end.)
    const std::vector<uint8_t> S1 = coded(repeat("T", 10) + drop1), S2 = coded(repeat("G", 10) + drop2);
    int64_t score = 60, p1 = 10, p2 = 10;
    XdropExtendRight(S1.data(), 10, 100, S2.data(), 10, 100, rp.gp_xdrop, score, p1, p2, f);
    EXPECT_EQ(score, 60);
    EXPECT_EQ(p1, 10);
    QuickExtendRight(S1.data(), 10, 100, S2.data(), 10, 100, rp.gp_xdrop, score, p1, p2);
    EXPECT_EQ(score, 60);
    EXPECT_EQ(p2, 10);
    // Without that bar the same extensions find the ten matches.
    score = 0;
    QuickExtendRight(S1.data(), 10, 100, S2.data(), 10, 100, rp.gp_xdrop, score, p1, p2);
    EXPECT_EQ(score, 50);
    EXPECT_EQ(p1, 20);
}

struct bridge_case {
    const char* name;
    std::string gap1, gap2;
    int64_t bound;
    int64_t expected;
};

TEST_F(Extension, BridgeScores)
{
    const bridge_case cases[] = {
        {"touching tuples", "", "", 25, 0},
        // One gap of five letters: open + 4 extensions.
        {"g1 = 0, g2 = 5", "", "ACGTA", 25, -32},
        {"g1 = 5, g2 = 0", "ACGTA", "", 25, -32},
        {"g1 = 0, g2 = 1", "", "A", 25, -16},
        // The band holds only its start column after one row; that column is
        // alive, so the mismatch is scored.
        {"one mismatch", "A", "C", 25, -4},
        {"identical gaps", "GATTACAGGC", "GATTACAGGC", 25, 50},
        {"one inserted letter", "GATTACAGGC", "GATTCACAGGC", 25, 34},
        {"mismatches within the bound", repeat("A", 20), repeat("C", 20), 1000, -80},
        // The X-drop rule stops the band at its first row.
        {"mismatches beyond the bound", repeat("A", 20), repeat("C", 20), 10, -10},
    };
    for (const bridge_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each gap sits between two flanking letters that must not be read.
        const std::vector<uint8_t> S1 = coded("T" + c.gap1 + "T");
        const std::vector<uint8_t> S2 = coded("G" + c.gap2 + "G");
        EXPECT_EQ(BridgeScore(S1.data(), 1, static_cast<int64_t>(c.gap1.size()), S2.data(), 1,
                              static_cast<int64_t>(c.gap2.size()), c.bound, f),
                  c.expected);
    }
}

TEST_F(Extension, BridgeBandMustFitFourTimesInBuffer01)
{
    // delta 6: the band is |g2 - g1| + 15 columns; 1048576 columns is the most
    // that four rows of 4194305 entries hold.
    EXPECT_EQ(bridge_band_width(1, 1048562), 1048576);
    EXPECT_TRUE(band_fits_buffer01(1048576));
    EXPECT_FALSE(band_fits_buffer01(1048577));

    // Just inside: the gap is aligned (one match, then one gap of 1048561
    // letters). Just outside: unbridgeable, -bound.
    const std::vector<uint8_t> S1 = coded("A");
    const std::vector<uint8_t> S2 = coded(repeat("A", 1048563));
    const int64_t bound = 5000000;
    EXPECT_EQ(BridgeScore(S1.data(), 0, 1, S2.data(), 0, 1048562, bound, f), 5 - 16 - 4 * 1048560);
    EXPECT_EQ(BridgeScore(S1.data(), 0, 1, S2.data(), 0, 1048563, bound, f), -bound);
}

const char raise_127[] =
    "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
    "  the ungapped score threshold is now set to 127, the minimal alignment score is 150\n";
const char raise_255[] =
    "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
    "  the ungapped score threshold is now set to 255, the minimal alignment score is 255\n";

TEST_F(Extension, OLimitRaisesThresholdsPerScoreClass)
{
    rp.gp_max_ungapped = 2;
    f->min_ungapped_score = 40;
    f->min_score = 150;
    struct step {
        int64_t score;
        const char* message;
        int64_t min_ungapped, min_score;
    };
    const step steps[] = {
        {0, "", 40, 150},  {-5, "", 40, 150},  {-9, "", 40, 150},  // class 0: its top, 0, is below 40
        {64, "", 40, 150}, {127, "", 40, 150}, {100, raise_127, 127, 150},
        {70, "", 127, 150},  // the class's top is reached: said once
        {200, "", 127, 150}, {255, "", 127, 150}, {128, raise_255, 255, 255},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.score);
        testing::internal::CaptureStderr();
        CheckUngappedLimit(f, s.score);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.message);
        EXPECT_EQ(f->min_ungapped_score.load(), s.min_ungapped);
        EXPECT_EQ(f->min_score.load(), s.min_score);
    }
    EXPECT_EQ(f->TUcount[0], 3);
    EXPECT_EQ(f->TUcount[7], 4);
    EXPECT_EQ(f->TUcount[8], 3);
}

TEST_F(Extension, OLimitEndsAnOpenProgressLineFirst)
{
    rp.gp_max_ungapped = 0;
    progress_line_open = 1;
    testing::internal::CaptureStderr();
    CheckUngappedLimit(f, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n\n* Warning : \"-O limit reached => increasing score threshold\" \n"
              "  the ungapped score threshold is now set to 3, the minimal alignment score is 3\n");
    EXPECT_EQ(progress_line_open.load(), 0);
}

}  // namespace
