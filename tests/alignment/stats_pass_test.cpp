// The statistics pass over whole MAs: counts in the MA and the trinucleotide
// tables of the feature.
#include "alignment/stats_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/directtable.h"
#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "sequence/letter_code.h"

#include "run_parameters_guard.h"
#include "test_sequences.h"

namespace {

int trinuc(const char* t)
{
    const std::string bases = "ACGT";
    return 16 * static_cast<int>(bases.find(t[0])) + 4 * static_cast<int>(bases.find(t[1])) +
           static_cast<int>(bases.find(t[2]));
}

std::map<std::string, int64_t> table_of(const int64_t* counts)
{
    const char* bases = "ACGT";
    std::map<std::string, int64_t> out;
    for (int k = 0; k < 64; k++)
        if (counts[k] != 0)
            out[std::string{bases[k / 16], bases[(k / 4) % 4], bases[k % 4]}] = counts[k];
    return out;
}

struct counts {
    std::array<int64_t, 3> frame1, frame2;
    int64_t ts, tv, gaps, gaps1, gaps2, opens1, opens2;
};

struct stats_case {
    const char* name;
    const char* first;
    const char* second;
    int64_t start1, start2, end1, end2;
    std::vector<std::array<int64_t, 3>> tuples;  // {start1, start2, size}
    counts expected;
    std::map<std::string, int64_t> match, first_tri, second_tri;
};

class StatsPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        rp.gp_gap_open = -16;
        rp.gp_gap_extend = -4;
        rp.delta = 2;
        f.tri_joint = int_directtable(tri_joint_rows, 64, 0);
    }
    void TearDown() override { free_directtable(f.tri_joint); }

    // Runs the pass on an MA made from the case, after a reset that must clear
    // what an earlier MA left.
    MA run(const stats_case& tc)
    {
        MA ma;
        ma.start1 = tc.start1;
        ma.start2 = tc.start2;
        ma.end1 = tc.end1;
        ma.end2 = tc.end2;
        ma.transitions = 99;
        tuple** link = &ma.tuples;
        for (const auto& t : tc.tuples) {
            auto* u = new tuple;
            u->end2.store(t[1] + t[2]);
            u->diag = t[1] - t[0];
            u->size = t[2];
            *link = u;
            link = &u->next;
        }
        const auto s1 = letter_codes(tc.first), s2 = letter_codes(tc.second);
        f.tri_counts1[5] = 7;
        f.tri_joint[63][63] = 7;
        f.tri_joint[tri_joint_marks][63] |= INT64_MIN;
        reset_alignment_stats(&ma, &f);
        alignment_SG_stats_MA(s1.data(), s2.data(), &ma, &f);
        for (tuple* t = ma.tuples; t != nullptr;) {
            tuple* next = t->next;
            delete t;
            t = next;
        }
        ma.tuples = nullptr;
        return ma;
    }

    run_parameters_guard rp_guard;
    test_substitution_table table;
    feature f;
};

TEST_F(StatsPass, Counts)
{
    const stats_case cases[] = {
        {"ten identical letters: 8 trinucleotides in each table",
         "ACGTACGTAC", "ACGTACGTAC", 0, 0, 10, 10, {{0, 0, 10}},
         {{0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 2}, {"TAC", 2}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 2}, {"TAC", 2}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 2}, {"TAC", 2}}},
        // A against G at (7, 12): frame 7 mod 3 = 1 and 12 mod 3 = 0. The two
        // identities after it restart the identity trinucleotides.
        {"a transition restarts the identity trinucleotides",
         "CCCCCCCACCTT", "TTTTTCCCCCCCGCCTT", 0, 5, 12, 17, {{0, 5, 12}},
         {{0, 1, 0}, {1, 0, 0}, 1, 0, 0, 0, 0, 0, 0},
         {{"CCC", 5}, {"CCT", 1}, {"CTT", 1}},
         {{"CCC", 5}, {"CCA", 1}, {"CAC", 1}, {"ACC", 1}, {"CCT", 1}, {"CTT", 1}},
         {{"CCC", 5}, {"CCG", 1}, {"CGC", 1}, {"GCC", 1}, {"CCT", 1}, {"CTT", 1}}},
        {"A against C is a transversion", "GGA", "GGC", 0, 0, 3, 3, {{0, 0, 3}},
         {{0, 0, 1}, {0, 0, 1}, 0, 1, 0, 0, 0, 0, 0}, {}, {{"GGA", 1}}, {{"GGC", 1}}},
        // N folds to 6: N/N identical, N/A xor 6 (transversion), R/N xor 2
        // (transition); N and R enter the codes as A.
        {"N and R", "NNAR", "NNNN", 0, 0, 4, 4, {{0, 0, 4}},
         {{1, 0, 1}, {1, 0, 1}, 1, 1, 0, 0, 0, 0, 0}, {}, {{"AAA", 2}}, {{"AAA", 2}}},
        {"case and U/T are identities", "acgUAC", "ACGTac", 0, 0, 6, 6, {{0, 0, 6}},
         {{0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0},
         {{"ACG", 1}, {"CGT", 1}, {"GTA", 1}, {"TAC", 1}},
         {{"ACG", 1}, {"CGT", 1}, {"GTA", 1}, {"TAC", 1}},
         {{"ACG", 1}, {"CGT", 1}, {"GTA", 1}, {"TAC", 1}}},
        // Three second-sequence letters between two tuples; the letter codes
        // run on across the gap, the identity code restarts.
        {"a gap run of three second-sequence letters", "ACGTACGT", "ACGTTTTACGT", 0, 0, 8, 11,
         {{0, 0, 4}, {4, 7, 4}},
         {{0, 0, 0}, {0, 0, 0}, 0, 0, 3, 0, 3, 0, 1},
         {{"ACG", 2}, {"CGT", 2}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 1}, {"TAC", 1}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 1}, {"TAC", 1}}},
        // Two second-sequence letters, a tuple trimmed to nothing, one more:
        // one run of three letters in the text, so one opening.
        {"a gap run across a tuple trimmed to nothing", "ACGTACGT", "ACGTTTTACGT", 0, 0, 8, 11,
         {{0, 0, 4}, {4, 6, 0}, {4, 7, 4}},
         {{0, 0, 0}, {0, 0, 0}, 0, 0, 3, 0, 3, 0, 1},
         {{"ACG", 2}, {"CGT", 2}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 1}, {"TAC", 1}},
         {{"ACG", 2}, {"CGT", 2}, {"GTA", 1}, {"TAC", 1}}},
        // The flank's run takes G3 G4: ACG, then TTACGT after the restart.
        {"a re-aligned flank with a first-sequence gap run", "ACGGGTTACGT", "ACGTTACGT", 0, 0, 11, 9,
         {{7, 5, 4}},
         {{0, 0, 0}, {0, 0, 0}, 0, 0, 2, 2, 0, 1, 0},
         {{"ACG", 2}, {"CGT", 1}, {"TTA", 1}, {"TAC", 1}},
         {{"ACG", 2}, {"CGT", 2}, {"GTT", 1}, {"TTA", 1}, {"TAC", 1}},
         {{"ACG", 2}, {"CGT", 2}, {"GTT", 1}, {"TTA", 1}, {"TAC", 1}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const MA ma = run(tc);
        const counts& e = tc.expected;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(ma.mut_frame1[k], e.frame1[k]) << "mut_frame1 " << k;
            EXPECT_EQ(ma.mut_frame2[k], e.frame2[k]) << "mut_frame2 " << k;
        }
        EXPECT_EQ(ma.transitions, e.ts);
        EXPECT_EQ(ma.transversions, e.tv);
        EXPECT_EQ(ma.gap_cols, e.gaps);
        EXPECT_EQ(ma.gap_cols1, e.gaps1);
        EXPECT_EQ(ma.gap_cols2, e.gaps2);
        EXPECT_EQ(ma.gap_opens1, e.opens1);
        EXPECT_EQ(ma.gap_opens2, e.opens2);
        EXPECT_EQ(table_of(f.tri_counts_match), tc.match);
        EXPECT_EQ(table_of(f.tri_counts1), tc.first_tri);
        EXPECT_EQ(table_of(f.tri_counts2), tc.second_tri);
    }
}

// The joint table pairs the two trinucleotides of each substitution column,
// never AAA on either side.
TEST_F(StatsPass, JointTable)
{
    const stats_case identical = {"", "ACGTACGTAC", "ACGTACGTAC", 0, 0, 10, 10, {{0, 0, 10}}, {}, {}, {}, {}};
    run(identical);
    int64_t total = 0;
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++)
            total += f.tri_joint[r][c];
    EXPECT_EQ(total, 8);
    for (const char* t : {"ACG", "CGT", "GTA", "TAC"})
        EXPECT_EQ(f.tri_joint[trinuc(t)][trinuc(t)], 2) << t;

    const stats_case with_aaa = {"", "AAAAC", "CAAAA", 0, 0, 5, 5, {{0, 0, 5}}, {}, {}, {}, {}};
    run(with_aaa);
    // Columns 3 to 5: (AAA, CAA) no, (AAA, AAA) no, (AAC, AAA) no.
    total = 0;
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++)
            total += f.tri_joint[r][c];
    EXPECT_EQ(total, 0);
    EXPECT_EQ(f.tri_counts1[trinuc("AAA")], 2);
}

TEST(TrinucCode, GuardClearsAfterThreeLetters)
{
    trinuc_code c = trinuc_reset;
    c = trinuc_update(c, 3);  // T
    EXPECT_FALSE(trinuc_valid(c));
    c = trinuc_update(c, 0);  // A
    EXPECT_FALSE(trinuc_valid(c));
    c = trinuc_update(c, 17);  // c
    ASSERT_TRUE(trinuc_valid(c));
    EXPECT_EQ(c, 16u * 3 + 4 * 0 + 1);
    c = trinuc_update(c, 7);  // U as T
    EXPECT_EQ(c, 16u * 0 + 4 * 1 + 3);
}

}  // namespace

// The score of the columns (a gap run of L columns costs open + (L - 1) x
// extend, also across a tuple trimmed to nothing) and the PSL partition of
// the substitution columns: N on either side, then identities by the case of
// the first letter, then mismatches.
TEST_F(StatsPass, ColumnScoreAndPslPartition)
{
    const struct {
        stats_case shape;
        int64_t score, matches, rep_matches, mismatches, n_count;
    } cases[] = {
        {{"ten identities", "ACGTACGTAC", "ACGTACGTAC", 0, 0, 10, 10, {{0, 0, 10}}, {}, {}, {}, {}},
         50, 10, 0, 0, 0},
        {{"one gap run of three letters", "ACGTACGT", "ACGTTTTACGT", 0, 0, 8, 11, {{0, 0, 4}, {4, 7, 4}},
          {}, {}, {}, {}},
         40 - 16 - 2 * 4, 8, 0, 0, 0},
        {{"the run across a tuple trimmed to nothing", "ACGTACGT", "ACGTTTTACGT", 0, 0, 8, 11,
          {{0, 0, 4}, {4, 6, 0}, {4, 7, 4}}, {}, {}, {}, {}},
         40 - 16 - 2 * 4, 8, 0, 0, 0},
        {{"a re-aligned flank with a run of two", "ACGGGTTACGT", "ACGTTACGT", 0, 0, 11, 9, {{7, 5, 4}},
          {}, {}, {}, {}},
         45 - 16 - 4, 9, 0, 0, 0},
        // N scores as any other letter (-4) and counts in nCount only.
        {{"N columns", "NNAR", "NNNN", 0, 0, 4, 4, {{0, 0, 4}}, {}, {}, {}, {}}, -16, 0, 0, 0, 4},
        {{"soft-masked first letters", "acgTAC", "ACGTTC", 0, 0, 6, 6, {{0, 0, 6}}, {}, {}, {}, {}},
         25 - 4, 2, 3, 1, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.shape.name);
        const MA ma = run(tc.shape);
        EXPECT_EQ(ma.column_score, tc.score);
        EXPECT_EQ(ma.psl_matches, tc.matches);
        EXPECT_EQ(ma.psl_rep_matches, tc.rep_matches);
        EXPECT_EQ(ma.psl_mismatches, tc.mismatches);
        EXPECT_EQ(ma.psl_n_count, tc.n_count);
    }
}
