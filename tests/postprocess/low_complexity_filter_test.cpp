// The low-complexity filter: the two measures, the score and entropy tests of
// one alignment, and the relinking of a strand's list.
#include "postprocess/low_complexity_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/directtable.h"
#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "search/tuple_pool.h"
#include "sequence/letter_code.h"

#include "run_parameters_guard.h"
#include "test_sequences.h"

namespace {

// The table has static storage because the fixture puts its address in rp.trinuc_pair_prob, and
// that pointer must not refer to a fixture object which is gone after its test.
double pair_prob[64][64];

// Kept for the whole test run, so that its pool stays reachable.
feature* filter_feature()
{
    // The lambda runs on the first call only, so the tests of the fixture share one pool and one
    // joint table. SetUp must therefore reset whatever a test may have changed in the feature.
    static feature* f = [] {
        auto* g = new feature;
        g->pool = CreateTuplePool();
        g->tri_joint = int_directtable(tri_joint_rows, 64, 0);
        return g;
    }();
    return f;
}

class LowComplexityFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        rp.gp_gap_open = -16;
        rp.gp_gap_extend = -4;
        rp.delta = 2;
        rp.gp_entropy = 2.8;
        // Uniform background: 64 x 64 = 4096 cells of 1/4096 sum to 1, and no cell is zero.
        for (auto& row : pair_prob)
            for (double& p : row)
                p = 1.0 / 4096;
        rp.trinuc_pair_prob = pair_prob;
        f = filter_feature();
        // A score of 10 is still removed and 11 is the lowest that reaches the entropy test; the
        // score tests below rely on this limit.
        f->min_score.store(10);
        f->ma_first = f->ma_last = nullptr;
    }

    // An ungapped MA of `length` columns from (start1, start2) on chunk2.
    MA* make_ma(int64_t start1, int64_t start2, int64_t length, int64_t score, float entropy, int64_t chunk2 = 0)
    {
        auto* ma = new MA;
        ma->start1 = start1;
        ma->start2 = start2;
        // Ends are exclusive: start 0 and length 10 give end 10. Both sequences advance by the
        // same length, since there are no gaps.
        ma->end1 = start1 + length;
        ma->end2 = start2 + length;
        ma->score = score;
        ma->entropy = entropy;
        ma->chunk2 = chunk2;
        // The single tuple covers the whole alignment, given by its end in the second sequence,
        // its diagonal start2 - start1 and its length. For starts 0 and 0 and length 10 that is
        // 10, 0, 10.
        ma->tuples = CreateTuple(f, start2 + length, start2 - start1, length);
        return ma;
    }

    run_parameters_guard rp_guard;
    test_substitution_table table;
    feature* f = nullptr;
};

TEST(TrinucMeasures, Entropy)
{
    int64_t counts[64] = {};
    // With no counts the total is zero, so a plain division would give NaN; the result has to be 0
    // instead.
    EXPECT_EQ(trinuc_entropy(counts), 0.0);
    counts[0] = 9;
    EXPECT_EQ(trinuc_entropy(counts), 0.0);
    counts[5] = 9;
    // Two classes of frequency 1/2 each give 2 x 0.5 x log2 2 = 1 bit; the counts of 9 themselves
    // do not matter.
    EXPECT_DOUBLE_EQ(trinuc_entropy(counts), 1.0);
    for (int64_t& c : counts)
        c = 3;
    // 64 equal classes give the maximum, log2 64 = 6 bits. The tolerance allows for rounding in
    // the sum of 64 terms.
    EXPECT_NEAR(trinuc_entropy(counts), 6.0, 1e-12);
}

TEST(TrinucMeasures, MutualInformation)
{
    double prob[64][64] = {};
    // This test has no fixture and no guard, so it must put the pointer back itself; otherwise rp
    // would keep the address of a local array.
    double (*saved)[64] = rp.trinuc_pair_prob;
    rp.trinuc_pair_prob = prob;
    int64_t** joint = int_directtable(tri_joint_rows, 64, 0);
    // A cell as the statistics pass counts it: marked.
    auto count = [&](int r, int c, int64_t n) {
        joint[r][c] = n;
        // The shift is done on an unsigned 64-bit one because column 63 needs the top bit. A count
        // without its mark would not be a table as the statistics pass leaves it.
        joint[tri_joint_marks][r] |= static_cast<int64_t>(uint64_t{1} << c);
    };

    EXPECT_EQ(trinuc_mutual_info(joint), 0.0) << "empty table";
    count(6, 6, 4);
    EXPECT_EQ(trinuc_mutual_info(joint), 0.0) << "one diagonal cell";
    // Off the diagonal the background probability counts, not the frequency;
    // a zero probability adds nothing.
    count(6, 7, 4);
    EXPECT_DOUBLE_EQ(trinuc_mutual_info(joint), -0.5) << "0.5 ln 0.5 / ln 2 from the diagonal";
    prob[6][7] = 0.25;
    // The background cell adds 0.25 x log2 0.25 = -0.5 to the -0.5 of the diagonal cell.
    EXPECT_DOUBLE_EQ(trinuc_mutual_info(joint), -0.5 - 0.5);
    count(1, 2, 1);
    // Cell (1, 2) has a count but a background of zero, where 0 x log 0 would turn the whole sum
    // into NaN.
    EXPECT_FALSE(std::isnan(trinuc_mutual_info(joint)));
    EXPECT_LE(trinuc_mutual_info(joint), 0.0);
    // Row 63, column 63: the mark's top bit.
    const double before = trinuc_mutual_info(joint);
    // The total grows from 9 to 17. The diagonal cells now give about -0.49 and -0.51, and with
    // the -0.5 of the background cell the sum falls from about -1.02 to -1.50.
    count(63, 63, 8);
    EXPECT_LT(trinuc_mutual_info(joint), before);

    free_directtable(joint);
    rp.trinuc_pair_prob = saved;
}

// The threshold goes to rp.gp_entropy. The entropy_in value is in the alignment before the call,
// and entropy_out is what the call must leave there.
struct filter_case {
    const char* name;
    const char* first;
    const char* second;
    int64_t score;
    double threshold;
    float entropy_in;
    bool removed;
    float entropy_out;
};

TEST_F(LowComplexityFilter, OneAlignment)
{
    // Above the 6 bits that 64 trinucleotides can reach, so the computed entropy is always the
    // lower one and replaces it.
    const float big = 100.0f;
    // The lower of stored and computed entropy is kept and tested. In the last case the computed
    // 2.0 would pass the threshold of 1.5, but the stored 1.0 does not. With threshold 0 even
    // entropy 0 stays, as 0 is not below 0.
    const filter_case cases[] = {
        {"ACGTACGTAC: four identity trinucleotides twice, 2 bits", "ACGTACGTAC", "ACGTACGTAC", 50, 2.8, big, true,
         2.0f},
        {"kept under a lower threshold", "ACGTACGTAC", "ACGTACGTAC", 50, 1.5, big, false, 2.0f},
        {"poly-A: entropy 0, removed by default", "AAAAAAAAAAAA", "AAAAAAAAAAAA", 50, 2.8, big, true, 0.0f},
        {"-e 0 removes nothing on entropy", "AAAAAAAAAAAA", "AAAAAAAAAAAA", 50, 0.0, big, false, 0.0f},
        {"no three identities in a row: entropy 0", "ACGTACGTACGT", "ACTTAAGTCCGA", 50, 0.1, big, true, 0.0f},
        {"the extension's lower entropy stays", "ACGTACGTAC", "ACGTACGTAC", 50, 0.5, 1.0f, false, 1.0f},
        {"the extension's lower entropy can remove", "ACGTACGTAC", "ACGTACGTAC", 50, 1.5, 1.0f, true, 1.0f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        rp.gp_entropy = tc.threshold;
        const auto s1 = letter_codes(tc.first), s2 = letter_codes(tc.second);
        MA* ma = make_ma(0, 0, static_cast<int64_t>(s1.size()), tc.score, tc.entropy_in);
        EXPECT_EQ(FilterMA(f, ma, s1.data(), s2.data()), tc.removed);
        EXPECT_FLOAT_EQ(ma->entropy, tc.entropy_out);
        EXPECT_LE(ma->mutual_info, 0.0f);
        // A true result does not take the alignment away: the caller still reads it and has to
        // release it, whatever the answer was.
        ReleaseMA(f, ma);
    }
}

TEST_F(LowComplexityFilter, ScoreTestComesFirst)
{
    const auto s = letter_codes("ACGTACGTAC");
    MA* ma = make_ma(0, 0, 10, 10, 5.0f);
    // A marker value: the two sequences are identical, so computed statistics would replace 99 by
    // 0.
    ma->transitions = 99;
    EXPECT_TRUE(FilterMA(f, ma, s.data(), s.data())) << "score equal to min_score";
    EXPECT_EQ(ma->transitions, 99) << "no statistics for a score not above min_score";
    EXPECT_FLOAT_EQ(ma->entropy, 5.0f);
    ma->score = 11;
    // No entropy is below 0, so from here only the score can remove the alignment.
    rp.gp_entropy = 0.0;
    EXPECT_FALSE(FilterMA(f, ma, s.data(), s.data()));
    EXPECT_EQ(ma->transitions, 0);
    EXPECT_FLOAT_EQ(ma->mutual_info, -2.0f) << "four diagonal cells of frequency 1/4";
    ReleaseMA(f, ma);
}

// An entropy equal to the threshold stays; the next double above removes it.
TEST_F(LowComplexityFilter, ThresholdIsExclusive)
{
    const auto s1 = letter_codes("ACGTTGCATTGA"), s2 = letter_codes("ACGTTGCATTGA");
    MA* ma = make_ma(0, 0, 12, 50, 100.0f);
    rp.gp_entropy = 0.0;
    ASSERT_FALSE(FilterMA(f, ma, s1.data(), s2.data()));
    // Read back from the float field, so the threshold below is exactly the stored value, about
    // 3.12 bits, and not a more precise double.
    const double e = ma->entropy;
    ASSERT_GT(e, 0.0);
    // Without this reset the value stored by the previous call would take part in the next one, as
    // the lower entropy stays.
    ma->entropy = 100.0f;
    rp.gp_entropy = e;
    EXPECT_FALSE(FilterMA(f, ma, s1.data(), s2.data()));
    ma->entropy = 100.0f;
    rp.gp_entropy = std::nextafter(e, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(FilterMA(f, ma, s1.data(), s2.data()));
    ReleaseMA(f, ma);
}

TEST_F(LowComplexityFilter, ListKeepsSurvivorsInOrder)
{
    // Second file: chunk 0 "TTTTTTTTTT", chunk 1 "ACGTACGTAC".
    const auto s1 = letter_codes("ACGTACGTAC"), data2 = letter_codes("TTTTTTTTTTACGTACGTAC");
    // Alignment starts count from the start of their chunk: start2 = 0 on chunk 1 means position
    // 10 of data2. All alignments here share the same coordinates, so chunk2 alone decides what
    // they are compared with.
    const int64_t chunkstart[] = {0, 10};
    // Between the two entropies that occur: 2 bits on chunk 1, and 0 on chunk 0, where only single
    // T columns match.
    rp.gp_entropy = 1.5;
    struct entry {
        int64_t score, chunk2;
        bool kept;
    };
    // The first list loses two alignments at its head, one in the middle and the last one; the
    // second loses none; the third becomes empty. A score of 10 equals min_score and goes too.
    const std::vector<std::vector<entry>> lists = {
        {{5, 1, false}, {10, 1, false}, {50, 1, true}, {50, 0, false}, {60, 1, true}, {3, 1, false}},
        {{50, 1, true}},
        {{50, 0, false}, {5, 1, false}},
    };
    for (const auto& list : lists) {
        std::vector<MA*> kept;
        f->ma_first = f->ma_last = nullptr;
        for (const auto& e : list) {
            MA* ma = make_ma(0, 0, 10, e.score, 100.0f, e.chunk2);
            (f->ma_first == nullptr ? f->ma_first : f->ma_last->next) = ma;
            f->ma_last = ma;
            if (e.kept)
                kept.push_back(ma);
        }
        FilterMAList(f, s1.data(), data2.data(), chunkstart);
        std::vector<MA*> got;
        for (MA* ma = f->ma_first; ma != nullptr; ma = ma->next)
            got.push_back(ma);
        EXPECT_EQ(got, kept);
        // When the tail is removed, ma_last has to move back to the last survivor, and to null
        // when none is left.
        EXPECT_EQ(f->ma_last, kept.empty() ? nullptr : kept.back());
        for (MA* ma : got)
            ReleaseMA(f, ma);
    }
    ReclaimReleased(f);
}

}  // namespace
