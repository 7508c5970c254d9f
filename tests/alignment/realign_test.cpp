// Re-alignment of segments: the columns each member hands over, their codes
// and positions, on hand-worked cases of ties, gaps and bands.
#include "alignment/realign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/directtable.h"
#include "common/run_parameters.h"
#include "sequence/letter_code.h"

#include "run_parameters_guard.h"
#include "test_sequences.h"

namespace {

struct col_entry {
    int32_t code;  // 0 for a tuple interior
    int64_t pos1, pos2, length;
};

struct recorder {
    std::vector<col_entry> cols;
    void tuple(int64_t pos1, int64_t pos2, int64_t length) { cols.push_back({0, pos1, pos2, length}); }
    void column(int32_t code, int64_t pos1, int64_t pos2) { cols.push_back({code, pos1, pos2, 1}); }

    // "code(pos1,pos2)" per column, "T(pos1,pos2)xlength" per tuple, blank-separated.
    std::string text() const
    {
        std::string s;
        for (const auto& c : cols) {
            if (!s.empty())
                s += ' ';
            if (c.code == 0)
                s += "T(" + std::to_string(c.pos1) + "," + std::to_string(c.pos2) + ")x" +
                     std::to_string(c.length);
            else
                s += std::to_string(c.code) + "(" + std::to_string(c.pos1) + "," + std::to_string(c.pos2) + ")";
        }
        return s;
    }
};

const sg_member test_member = {"test_SG_Border", "* Warning : \"test 1\"", "* Warning : \"test 2\"",
                               "* Warning : \"test 3\""};
const sg_family test_family = {test_member, test_member, test_member};

bool is_gap(int32_t code)
{
    return code >= col_gap1_open;
}
bool is_open(int32_t code)
{
    return code == col_gap1_open || code == col_gap2_open;
}

// The columns of one segment cover [p1, p1 + L1) and [p2, p2 + L2) left to
// right, each letter once, and every gap run carries one opening: on its
// first column, or on its last in a left flank.
void expect_well_formed(const recorder& r, int64_t p1, int64_t L1, int64_t p2, int64_t L2, bool left_flank)
{
    int64_t q1 = p1, q2 = p2;
    const auto& c = r.cols;
    for (size_t k = 0; k < c.size(); k++) {
        ASSERT_EQ(c[k].pos1, q1) << "column " << k << " of " << r.text();
        ASSERT_EQ(c[k].pos2, q2) << "column " << k << " of " << r.text();
        if (!is_gap(c[k].code)) {
            q1++;
            q2++;
            continue;
        }
        (c[k].code == col_gap1_open || c[k].code == col_gap1_extend) ? q1++ : q2++;
        const bool run_starts = k == 0 || !is_gap(c[k - 1].code);
        const bool run_ends = k + 1 == c.size() || !is_gap(c[k + 1].code);
        EXPECT_EQ(is_open(c[k].code), left_flank ? run_ends : run_starts) << "column " << k << " of " << r.text();
    }
    EXPECT_EQ(q1, p1 + L1) << r.text();
    EXPECT_EQ(q2, p2 + L2) << r.text();
}

class Realign : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = rp.substitution_table;
        scores(5, -4, -16, -4, 2);
    }
    // Identity (case folded) scores `match`, every other pair `mismatch`.
    void scores(int64_t match, int64_t mismatch, int64_t open, int64_t ext, int64_t delta)
    {
        for (int i = 0; i < 32; i++)
            for (int j = 0; j < 32; j++)
                table[i][j] = (i % 16 == j % 16) ? match : mismatch;
        rp.gp_gap_open = open;
        rp.gp_gap_extend = ext;
        rp.delta = delta;
    }

    // Declared first: rp, its table included, is given back after the test.
    run_parameters_guard guard;
    test_substitution_table own_table;
    int64_t** table = nullptr;
};

struct segment_case {
    const char* name;
    const char* first;
    const char* second;
    int64_t match, mismatch, open, ext;
    const char* expected;
};

// Intergaps over whole strings (p1 = p2 = 0); expectations worked by hand.
TEST_F(Realign, IntergapColumns)
{
    const segment_case cases[] = {
        {"identical stretches give only substitutions from mt", "ACGTAC", "ACGTAC", 5, -4, -16, -4,
         "1(0,0) 1(1,1) 1(2,2) 1(3,3) 1(4,4) 1(5,5)"},
        {"(0, 4): one opening, three extensions", "", "ACGT", 5, -4, -16, -4, "4(0,0) 6(0,1) 6(0,2) 6(0,3)"},
        {"(3, 0): first-sequence letters against gaps", "ACG", "", 5, -4, -16, -4, "3(0,0) 5(1,0) 5(2,0)"},
        {"(0, 0): nothing", "", "", 5, -4, -16, -4, ""},
        // mt(3,1) = in(3,1) = -20: the traceback starts in mt, so the
        // substitution is the last column (after the gap: code 2), not the first.
        {"end-cell tie starts in mt", "AAA", "A", 0, 0, -16, -4, "3(0,0) 5(1,0) 2(2,0)"},
        // Linear gaps: in(3,1) = open + mt(2,1) = ext + in(2,1) = -8.
        {"opening preferred to extension", "AAC", "A", 0, -100, -4, -4, "3(0,0) 2(1,0) 3(2,1)"},
        // Equal lengths: the first sequence counts as the longer.
        {"tie of directions, equal lengths: first-sequence letter back", "A", "C", 5, -100, -16, -4,
         "4(0,0) 5(0,1)"},
        {"tie of directions, second longer: second-sequence letter back", "A", "CC", 5, -100, -16, -4,
         "3(0,0) 6(1,0) 6(1,1)"},
        // mt(3,2) = S + mt(2,1) = S + in(2,1).
        {"substitution explained from mt and in takes code 1", "AAA", "AA", 0, 0, -4, -4,
         "3(0,0) 2(1,0) 1(2,1)"},
        // The run may stand at 3-5 or 4-6; at (8,5) mt(7,4) = in(7,4), so
        // code 1 keeps T6/T3 as a substitution and the run moves left.
        {"an inner gap run", "ACGTTTTACGT", "ACGTACGT", 5, -4, -16, -4,
         "1(0,0) 1(1,1) 1(2,2) 3(3,3) 5(4,3) 5(5,3) 2(6,3) 1(7,4) 1(8,5) 1(9,6) 1(10,7)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        scores(tc.match, tc.mismatch, tc.open, tc.ext, 2);
        const auto s1 = letter_codes(tc.first), s2 = letter_codes(tc.second);
        recorder r;
        sg_intergap(s1.data(), 0, static_cast<int64_t>(s1.size()), s2.data(), 0, static_cast<int64_t>(s2.size()),
                    test_member, r);
        EXPECT_EQ(r.text(), tc.expected);
        expect_well_formed(r, 0, static_cast<int64_t>(s1.size()), 0, static_cast<int64_t>(s2.size()), false);
    }
}

// Positions are those of the bases, not of the segment.
TEST_F(Realign, IntergapAtOffset)
{
    const auto s1 = letter_codes("TTTTACGT"), s2 = letter_codes("GGACGGT");
    recorder r;
    sg_intergap(s1.data(), 4, 4, s2.data(), 2, 5, test_member, r);
    EXPECT_EQ(r.text(), "1(4,2) 1(5,3) 4(6,4) 2(6,5) 1(7,6)");
    expect_well_formed(r, 4, 4, 2, 5, false);
}

// A buffer against itself: the identity diagonal would score best but is
// forbidden, so the alignment shifts by one.
TEST_F(Realign, SelfPositionNeverPaired)
{
    for (const char* text : {"AAAAAAAA", "ACACACAC", "ACGTACGT"}) {
        SCOPED_TRACE(text);
        const auto s = letter_codes(text);
        recorder r;
        sg_intergap(s.data(), 0, 8, s.data(), 0, 8, test_member, r);
        expect_well_formed(r, 0, 8, 0, 8, false);
        int subst = 0;
        for (const auto& c : r.cols)
            if (!is_gap(c.code)) {
                EXPECT_NE(c.pos1, c.pos2) << r.text();
                subst++;
            }
        EXPECT_GT(subst, 0) << r.text();
    }
    // The same letters in two buffers do pair position by position.
    const auto s = letter_codes("ACGTACGT"), copy = s;
    recorder r;
    sg_intergap(s.data(), 0, 8, copy.data(), 0, 8, test_member, r);
    EXPECT_EQ(r.text(), "1(0,0) 1(1,1) 1(2,2) 1(3,3) 1(4,4) 1(5,5) 1(6,6) 1(7,7)");
}

// Left flanks end at the anchor (4, 3) here; columns come left to right and a
// gap run's opening is its last column.
TEST_F(Realign, LeftFlankColumns)
{
    struct left_case {
        const char* name;
        const char* first;
        const char* second;
        int64_t L1, L2;
        const char* expected;
    };
    // Anchor letters (the first tuple) follow the flank in each string.
    const left_case cases[] = {
        {"equal stretches", "ACGTTT", "ACGTTT", 4, 4, "1(0,0) 1(1,1) 1(2,2) 1(3,3)"},
        // The best path would open with A against a gap; the leftmost column
        // is a substitution all the same, and the gap moves to the anchor.
        {"leftmost column is a substitution", "ACTTT", "CTTT", 2, 1, "2(0,0) 3(1,1)"},
        {"leftmost substitution, then a gap", "ACGTTT", "CGTTT", 4, 3, "2(0,0) 3(1,1) 1(2,1) 1(3,2)"},
        // Best: G0/-, A1/A0, C2/C1, G3/-; forcing G0/A0 leaves the best
        // path from (3, 1) in state in.
        {"leftmost substitution displaces the best path", "GACGTT", "ACTT", 4, 2,
         "2(0,0) 5(1,1) 3(2,1) 1(3,1)"},
        // Traced left to right, code 2 marks the substitution before a run.
        {"gap run next to the anchor", "GACGTT", "GATT", 4, 2, "1(0,0) 2(1,1) 5(2,2) 3(3,2)"},
        {"one letter each", "ATT", "CTT", 1, 1, "1(0,0)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto s1 = letter_codes(tc.first), s2 = letter_codes(tc.second);
        recorder r;
        sg_left_flank(s1.data(), tc.L1, tc.L1, s2.data(), tc.L2, tc.L2, test_member, r);
        EXPECT_EQ(r.text(), tc.expected);
        ASSERT_FALSE(r.cols.empty());
        EXPECT_LE(r.cols.front().code, col_subst_from_in);
        expect_well_formed(r, 0, tc.L1, 0, tc.L2, true);
    }
    // Zero lengths: nothing.
    const auto s = letter_codes("ACGT");
    recorder r;
    sg_left_flank(s.data(), 2, 0, s.data(), 2, 2, test_member, r);
    sg_left_flank(s.data(), 2, 2, s.data(), 2, 0, test_member, r);
    EXPECT_TRUE(r.cols.empty());
}

// A left flank traced toward its anchor and the same letters as a right flank
// agree on coverage; the left one puts openings last.
TEST_F(Realign, FlanksOnLongerStretches)
{
    const auto s1 = letter_codes("ACGTTGCATTTGACCAGTACGGATTACA"), s2 = letter_codes("ACGTGCATTTGACCAAGTACGGTTACA");
    const int64_t L1 = static_cast<int64_t>(s1.size()), L2 = static_cast<int64_t>(s2.size());
    recorder left, right;
    sg_left_flank(s1.data(), L1, L1, s2.data(), L2, L2, test_member, left);
    sg_right_flank(s1.data(), 0, L1, s2.data(), 0, L2, test_member, right);
    expect_well_formed(left, 0, L1, 0, L2, true);
    expect_well_formed(right, 0, L1, 0, L2, false);
}

// A flank whose end lies beyond the narrow band still covers its letters.
TEST_F(Realign, FlankEndOutsideNarrowBand)
{
    scores(5, -4, -16, -4, 0);
    const auto s1 = letter_codes("AC"), s2 = letter_codes("AGGGGC");
    recorder right, left;
    sg_right_flank(s1.data(), 0, 2, s2.data(), 0, 6, test_member, right);
    expect_well_formed(right, 0, 2, 0, 6, false);
    sg_left_flank(s1.data(), 2, 2, s2.data(), 6, 6, test_member, left);
    expect_well_formed(left, 0, 2, 0, 6, true);
}

// A consumer that changes the scores once the first column is handed over,
// so that the rest of a left flank's traceback no longer matches its tables.
struct score_changer : recorder {
    void column(int32_t code, int64_t pos1, int64_t pos2)
    {
        recorder::column(code, pos1, pos2);
        for (int i = 0; i < 32; i++)
            for (int j = 0; j < 32; j++)
                rp.substitution_table[i][j] = 1000;
    }
};

// A step that no predecessor explains writes the member's warning and ends
// the segment there, dropping its remaining columns.
TEST_F(Realign, InconsistentStepEndsTheSegment)
{
    const auto s = letter_codes("ACGTTT");
    score_changer r;
    testing::internal::CaptureStderr();
    sg_left_flank(s.data(), 4, 4, letter_codes("ACGTTT").data(), 4, 4, test_member, r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"test 1\" \n");
    EXPECT_EQ(r.text(), "1(0,0)");
}

// Score of the columns of a forward segment: substitutions, and gap runs of
// either kind costing open + (n - 1) ext (one gap state serves both sides).
int64_t path_score(const recorder& r, const uint8_t* b1, const uint8_t* b2)
{
    int64_t total = 0;
    bool in_gap = false;
    for (const auto& c : r.cols) {
        if (is_gap(c.code)) {
            total += in_gap ? rp.gp_gap_extend : rp.gp_gap_open;
            in_gap = true;
        } else {
            total += (b1 == b2 && c.pos1 == c.pos2) ? SG_NEG_INF : rp.substitution_table[b1[c.pos1]][b2[c.pos2]];
            in_gap = false;
        }
    }
    return total;
}

// The best score of the segment over the full grid, restricted to the band
// offsets [lo, hi] of (longer index - shorter index).
int64_t best_in_band(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                     int64_t lo, int64_t hi)
{
    const int64_t none = INT64_MIN / 4;
    std::vector<std::vector<int64_t>> mt(L1 + 1, std::vector<int64_t>(L2 + 1, none)), in = mt;
    const auto inside = [&](int64_t i, int64_t j) {
        const int64_t d = L1 >= L2 ? i - j : j - i;
        return d >= lo && d <= hi;
    };
    for (int64_t i = 0; i <= L1; i++)
        for (int64_t j = 0; j <= L2; j++) {
            if (!inside(i, j))
                continue;
            if (i == 0 && j == 0) {
                mt[0][0] = 0;
                in[0][0] = SG_NEG_INF;
                continue;
            }
            if (i == 0 || j == 0) {
                mt[i][j] = SG_NEG_INF;
                in[i][j] = rp.gp_gap_open + (i + j - 1) * rp.gp_gap_extend;
                continue;
            }
            const int64_t S = (b1 == b2 && p1 + i == p2 + j) ? SG_NEG_INF
                                                             : rp.substitution_table[b1[p1 + i - 1]][b2[p2 + j - 1]];
            mt[i][j] = std::max(mt[i - 1][j - 1], in[i - 1][j - 1]) + S;
            in[i][j] = std::max(rp.gp_gap_extend + std::max(in[i - 1][j], in[i][j - 1]),
                                rp.gp_gap_open + std::max(mt[i - 1][j], mt[i][j - 1]));
        }
    return std::max(mt[L1][L2], in[L1][L2]);
}

// Random related stretches: the traced columns are well formed and score the
// optimum of the band.
TEST_F(Realign, TracedPathScoresTheBandOptimum)
{
    uint32_t state = 12345;
    const auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const char* bases = "ACGT";
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        const int64_t delta = next(4);
        scores(5, -4, -16, -4, delta);
        std::string x;
        for (uint32_t k = next(30); k > 0; k--)
            x += bases[next(4)];
        std::string y;
        for (char ch : x) {
            const uint32_t roll = next(10);
            if (roll == 0)
                continue;  // deletion
            y += roll == 1 ? bases[next(4)] : ch;
            if (roll == 2)
                y += bases[next(4)];  // insertion
        }
        const bool self = next(5) == 0;
        if (self)
            y = x;
        const bool flank = next(2) == 0;
        const auto s1 = letter_codes("GG" + x), s2v = letter_codes("T" + y);
        const uint8_t* b2 = self ? s1.data() : s2v.data();
        const int64_t p2 = self ? 2 : 1;
        const int64_t L1 = static_cast<int64_t>(x.size()), L2 = static_cast<int64_t>(y.size());
        const int64_t diff = L1 > L2 ? L1 - L2 : L2 - L1;
        if (flank && diff > delta + 1)
            continue;  // a flank's end outside its band does not occur
        recorder r;
        if (flank)
            sg_right_flank(s1.data(), 2, L1, b2, p2, L2, test_member, r);
        else
            sg_intergap(s1.data(), 2, L1, b2, p2, L2, test_member, r);
        expect_well_formed(r, 2, L1, p2, L2, false);
        const int64_t hi = flank ? delta + 1 : diff + delta + 1;
        EXPECT_EQ(path_score(r, s1.data(), b2), best_in_band(s1.data(), 2, L1, b2, p2, L2, -(delta + 1), hi))
            << x << " / " << y << " delta " << delta << (flank ? " flank" : " intergap") << (self ? " self" : "")
            << ": " << r.text();
    }
}

// tuple with first-sequence start b1, second start b2, size s (diag = end2 - end1).
tuple* make_tuple(int64_t b1, int64_t b2, int64_t s)
{
    auto* t = new tuple;
    t->end2.store(b2 + s);
    t->diag = (b2 + s) - (b1 + s);
    t->size = s;
    return t;
}

struct walk_case {
    const char* name;
    int64_t start1, start2, end1, end2;
    std::vector<std::array<int64_t, 3>> tuples;  // {start1, start2, size}
    const char* expected;
};

TEST_F(Realign, WalkCutsTheMAInOrder)
{
    // first:  ACGTACGTTTGCATGCAAC   second: CGTACGTGCATGCAAC
    const auto s1 = letter_codes("ACGTACGTTTGCATGCAAC"), s2 = letter_codes("CCGTACGTGCATGCAAC");
    const walk_case cases[] = {
        {"flanks, interiors and an intergap with a gap run", 0, 0, 19, 17, {{2, 2, 6}, {10, 8, 6}},
         "1(0,0) 1(1,1) T(2,2)x6 3(8,8) 5(9,8) T(10,8)x6 1(16,14) 1(17,15) 1(18,16)"},
        {"left flank skipped: a zero first-sequence length", 2, 1, 16, 14, {{2, 2, 6}, {10, 8, 6}},
         "T(2,2)x6 3(8,8) 5(9,8) T(10,8)x6"},
        {"right flank skipped: a zero second-sequence length", 2, 2, 18, 14, {{2, 2, 6}, {10, 8, 6}},
         "T(2,2)x6 3(8,8) 5(9,8) T(10,8)x6"},
        {"adjacent tuples: an empty intergap, and a size 0 tuple", 2, 2, 8, 8, {{2, 2, 3}, {5, 5, 0}, {5, 5, 3}},
         "T(2,2)x3 T(5,5)x3"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        MA ma;
        ma.start1 = tc.start1;
        ma.start2 = tc.start2;
        ma.end1 = tc.end1;
        ma.end2 = tc.end2;
        tuple** link = &ma.tuples;
        for (const auto& t : tc.tuples) {
            *link = make_tuple(t[0], t[1], t[2]);
            link = &(*link)->next;
        }
        recorder r;
        sg_walk_MA(s1.data(), s2.data(), &ma, test_family, r);
        EXPECT_EQ(r.text(), tc.expected);
        for (tuple* t = ma.tuples; t != nullptr;) {
            tuple* next = t->next;
            delete t;
            t = next;
        }
    }
}

}  // namespace
