// Composition, matrix adjustment, lambda and K.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/directtable.h"
#include "sequence/fasta_reader.h"
#include "sequence/letter_code.h"
#include "statistics/karlin_altschul.h"

namespace {

// Row and column numbers in the score tables, equal to the letter codes; lower case is upper case
// plus 16. The core is 0 to 3, and U at 7 lies outside it, so its cells have to be kept equal to
// T's separately.
constexpr int A = 0, C = 1, G = 2, T = 3, R = 4, N = 6, U = 7, a = 16, c = 17, g = 18, t = 19, u = 23;
constexpr int64_t other_letters = -99;  // every cell outside the core and its copies

// A 32 x 32 table whose core has `match` on the diagonal, `transition` for
// A/G and C/T and `transversion` elsewhere, copied to both cases and to U.
struct score_table {
    // Allocated by the constructor and freed by the destructor. The tests hand out this pointer
    // and do not copy the struct, because a copy would free the same table twice.
    int64_t** matrix;
    score_table(int64_t match, int64_t transversion, int64_t transition)
        : matrix(int_directtable(32, 32, other_letters))
    {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                // The other mismatches give 1 or 3, so 2 singles out the transitions.
                const bool is_transition = (i ^ j) == 2;  // A=0/G=2, C=1/T=3
                set(i, j, i == j ? match : is_transition ? transition : transversion);
            }
    }
    ~score_table() { free_directtable(matrix); }
    // Writes one core score to each combination of row and column copies: A against T fills rows 0
    // and 16 in columns 3, 19, 7 and 23, eight cells. The mirrored pair is not touched, so an
    // asymmetric table can be built.
    void set(int i, int j, int64_t value)
    {
        for (int row : copies(i))
            for (int column : copies(j))
                if (row >= 0 && column >= 0)
                    matrix[row][column] = value;
    }
    // T has four copies and the other letters two; -1 fills the unused places, and set() skips it.
    static std::array<int, 4> copies(int i) { return {i, i + 16, i == T ? U : -1, i == T ? u : -1}; }
};

// Goes through pair_probabilities(), so the tests use the same row and column order as the code
// they check: `first` gives the rows, `second` the columns.
void fill_pair_prob(const double first[4], const double second[4], double pair_prob[4][4])
{
    double base_freq[2][4];
    for (int i = 0; i < 4; i++) {
        base_freq[0][i] = first[i];
        base_freq[1][i] = second[i];
    }
    pair_probabilities(base_freq, pair_prob);
}

const double uniform[4] = {0.25, 0.25, 0.25, 0.25};
// An A-A pair has probability 0.16 here and a C-C pair 0.01, against 1/16 for both with `uniform`.
const double at_rich[4] = {0.4, 0.1, 0.1, 0.4};

// Exact text on standard error of a statistics failure.
std::string statistics_error(const std::string& text)
{
    // The death tests compare the whole of standard error with testing::Eq, so the space before
    // the line end counts too.
    return "* Error : \"" + text + "\" \n";
}

TEST(Composition, FrequenciesAndEmptyFile)
{
    dna_file first, second;
    const int64_t counts[4] = {40, 10, 10, 40};
    for (int i = 0; i < 4; i++)
        first.letter_counts[i] = counts[i];
    double base_freq[2][4];
    // Also writes to its arguments: `second` was given no counts, so each of its letters is set to
    // 1, which makes the frequencies 0.25. The counts of `first` must come out unchanged.
    composition_frequencies(first, second, base_freq);
    EXPECT_DOUBLE_EQ(base_freq[0][A], 0.4);
    EXPECT_DOUBLE_EQ(base_freq[0][C], 0.1);
    EXPECT_DOUBLE_EQ(base_freq[0][G], 0.1);
    EXPECT_DOUBLE_EQ(base_freq[0][T], 0.4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(second.letter_counts[i], 1);
        EXPECT_EQ(base_freq[1][i], 0.25);
        EXPECT_EQ(first.letter_counts[i], counts[i]);
    }

    // Row: first file, column: second file.
    double pair_prob[4][4];
    pair_probabilities(base_freq, pair_prob);
    // 0.4 * 0.25 against 0.1 * 0.25: the two compositions differ, so swapped rows and columns
    // would show.
    EXPECT_DOUBLE_EQ(pair_prob[A][C], 0.1);
    EXPECT_DOUBLE_EQ(pair_prob[C][A], 0.025);
}

TEST(Composition, OneRecordForBothFiles)
{
    dna_file only;
    double base_freq[2][4];
    // Both arguments are the same object, so a count filled in through one is seen through the
    // other. It must end at 1; adding 1 once for each argument would leave 2.
    composition_frequencies(only, only, base_freq);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(only.letter_counts[i], 1);
        EXPECT_EQ(base_freq[0][i], 0.25);
        EXPECT_EQ(base_freq[1][i], 0.25);
    }
}

TEST(Composition, TrinucleotidePairs)
{
    // A trinucleotide's index is 16 * first + 4 * second + third letter code: ACC is 0 + 4 + 1 =
    // 5, AGG is 0 + 8 + 2 = 10.
    dna_file first, second, empty;
    first.trinuc_counts[0] = 3;    // AAA
    first.trinuc_counts[63] = 1;   // TTT
    second.trinuc_counts[5] = 2;   // ACC
    second.trinuc_counts[10] = 6;  // AGG
    // Static keeps these 32 KB off the stack. The table is reused by all four calls, so each call
    // has to overwrite what the one before left.
    static double table[64][64];

    trinucleotide_pair_probabilities(first, second, table);
    // The totals are 4 and 8, so the product of the two shares has denominator 32: 3/4 * 2/8 =
    // 6/32.
    EXPECT_DOUBLE_EQ(table[0][5], 3.0 * 2.0 / 32.0);
    EXPECT_DOUBLE_EQ(table[63][10], 6.0 / 32.0);
    EXPECT_EQ(table[1][5], 0.0);

    // A file without a complete trinucleotide counts as 1/64 for each.
    trinucleotide_pair_probabilities(first, empty, table);
    EXPECT_DOUBLE_EQ(table[0][17], 0.75 / 64.0);
    EXPECT_DOUBLE_EQ(table[63][40], 0.25 / 64.0);
    EXPECT_EQ(table[2][40], 0.0);
    trinucleotide_pair_probabilities(empty, second, table);
    EXPECT_DOUBLE_EQ(table[30][10], 0.75 / 64.0);

    trinucleotide_pair_probabilities(empty, empty, table);
    double total = 0.0;
    for (auto& row : table)
        for (double p : row) {
            // 1/64 * 1/64 is a power of two and exact in a double, so plain equality holds.
            EXPECT_EQ(p, 1.0 / 4096.0);
            total += p;
        }
    EXPECT_DOUBLE_EQ(total, 1.0);
}

TEST(MatrixAdjustment, UniformCompositionKeepsDefaultMatrix)
{
    score_table table(5, -4, -3);
    double pair_prob[4][4];
    fill_pair_prob(uniform, uniform, pair_prob);
    // False reports that the scores stayed as they were. The loop below confirms it for all 1024
    // cells, including those outside the core.
    EXPECT_FALSE(adjust_matrix_to_composition(pair_prob, table.matrix));
    score_table untouched(5, -4, -3);
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++)
            EXPECT_EQ(table.matrix[i][j], untouched.matrix[i][j]) << i << "," << j;
}

TEST(MatrixAdjustment, AtRichComposition)
{
    score_table table(5, -4, -3);
    double pair_prob[4][4];
    fill_pair_prob(at_rich, at_rich, pair_prob);
    // Matches of the frequent letters drop from 5 to 3 and those of the rare ones rise to 7.
    // Mismatches follow suit: A-T falls from -4 to -6, while C-G rises to -3.
    EXPECT_TRUE(adjust_matrix_to_composition(pair_prob, table.matrix));

    const struct {
        int row, column;
        int64_t score;
    } expected[] = {
        {A, A, 3}, {T, T, 3}, {C, C, 7}, {G, G, 7}, {A, T, -6}, {T, A, -6}, {C, G, -3}, {G, C, -3},
        // copies: lower case on either side, U and u for T
        {a, a, 3}, {A, a, 3}, {c, C, 7}, {g, c, -3}, {U, U, 3}, {u, t, 3}, {U, A, -6}, {a, u, -6},
        {U, T, 3}, {t, U, 3},
        // letters outside the core keep their values
        {R, A, other_letters}, {A, R, other_letters}, {N, N, other_letters}, {c, N, other_letters},
    };
    for (const auto& e : expected)
        EXPECT_EQ(table.matrix[e.row][e.column], e.score) << alphabet[e.row] << alphabet[e.column];
    // A copy always equals its core value.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Covers lower case on one side at a time; lower case on both sides and the U copies
            // are sampled by the list above.
            EXPECT_EQ(table.matrix[i + 16][j], table.matrix[i][j]);
            EXPECT_EQ(table.matrix[i][j + 16], table.matrix[i][j]);
        }
}

struct lambda_case {
    const char* name;
    int64_t match, transversion, transition;
    double lambda, lambda_tolerance, K;
};

TEST(KarlinAltschul, LambdaAndKForUniformComposition)
{
    const lambda_case cases[] = {
        {"default matrix", 5, -4, -3, 0.17758, 5e-6, 0.1621},
        {"matrix 0", 1, -3, -2, 1.3611, 5e-5, 0.6819},
    };
    double pair_prob[4][4];
    fill_pair_prob(uniform, uniform, pair_prob);
    for (const lambda_case& c : cases) {
        SCOPED_TRACE(c.name);
        score_table table(c.match, c.transversion, c.transition);
        const double lambda = compute_lambda(pair_prob, table.matrix);
        // Within half a unit of the last digit given.
        EXPECT_NEAR(lambda, c.lambda, c.lambda_tolerance);
        EXPECT_NEAR(computeK(pair_prob, table.matrix, lambda), c.K, 5e-5);
    }
}

TEST(KarlinAltschul, LambdaSolvesTheMomentEquation)
{
    // Skewed composition and an adjusted matrix: sum p_ij e^(lambda s_ij) = 1.
    score_table table(5, -4, -3);
    double pair_prob[4][4];
    fill_pair_prob(at_rich, uniform, pair_prob);
    adjust_matrix_to_composition(pair_prob, table.matrix);
    const double lambda = compute_lambda(pair_prob, table.matrix);
    double sum = 0.0;
    // The core is enough, since the pair probabilities cover A, C, G and T alone and already sum
    // to 1.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            sum += pair_prob[i][j] * std::exp(lambda * static_cast<double>(table.matrix[i][j]));
    EXPECT_NEAR(sum, 1.0, 1e-8);
    const double K = computeK(pair_prob, table.matrix, lambda);
    EXPECT_GT(K, 0.0);
    EXPECT_LT(K, 1.0);
}

// The doubled backslash puts a real backslash before each quote in the expected text.
const char lambda_message[] =
    "Lambda value cannot be computed : a common reason is a strong AT/GC sequence bias, so please fix it "
    "with the \\'-L\\' option, or change the scoring system with the \\'-C\\' parameter";
const char no_positive_message[] =
    "Lambda value cannot be computed : the scoring system has no positive score for the letters of the "
    "sequences, so please change it with the \\'-C\\' parameter";

TEST(KarlinAltschulDeathTest, LambdaFailures)
{
    // compute_lambda() ends the process on failure. EXPECT_EXIT runs each call in a child process,
    // so the test itself goes on to the next case.
    double uniform_pairs[4][4];
    fill_pair_prob(uniform, uniform, uniform_pairs);
    // Expected score exactly 0: (4 * 3 - 12) / 16.
    score_table zero_mean(3, -1, -1);
    EXPECT_EXIT(compute_lambda(uniform_pairs, zero_mean.matrix), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(lambda_message)));
    // All scores positive and no positive score: the first test wins.
    score_table all_positive(1, 1, 1);
    EXPECT_EXIT(compute_lambda(uniform_pairs, all_positive.matrix), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(lambda_message)));
    // The mean is -12/16, so the check of the expected score passes and the missing positive score
    // is what gets reported.
    score_table none_positive(0, -1, -1);
    EXPECT_EXIT(compute_lambda(uniform_pairs, none_positive.matrix), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(no_positive_message)));

    // The only positive scores are C-C and G-G, and the sequences hold no C or G.
    const double at_only[4] = {0.5, 0.0, 0.0, 0.5};
    double at_pairs[4][4];
    fill_pair_prob(at_only, at_only, at_pairs);
    // Every pair that can occur scores -1. The 5s have probability 0, so they must not count as
    // positive scores although the matrix holds them.
    score_table gc_positive(-1, -1, -1);
    gc_positive.set(C, C, 5);
    gc_positive.set(G, G, 5);
    EXPECT_EXIT(compute_lambda(at_pairs, gc_positive.matrix), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(no_positive_message)));
}

TEST(KarlinAltschul, KAtTheLargestScoreRange)
{
    // high - low = 209714: 4,194,301 cells, just within the 4,194,304 cap.
    double pair_prob[4][4];
    fill_pair_prob(uniform, uniform, pair_prob);
    score_table table(209713, -1, -1);
    // Lambda is passed in by hand: the expected score of this matrix is far above 0, and
    // compute_lambda() would end the run on it. The cell counts given here and in KFailures both
    // fit 20 * (high - low) + 21.
    const double K = computeK(pair_prob, table.matrix, 1e-3);
    EXPECT_TRUE(std::isfinite(K));
    EXPECT_GT(K, 0.0);
}

TEST(KarlinAltschulDeathTest, KFailures)
{
    double pair_prob[4][4];
    fill_pair_prob(uniform, uniform, pair_prob);
    // high - low = 209715: 4,194,321 cells.
    score_table too_wide(209714, -1, -1);
    EXPECT_EXIT(computeK(pair_prob, too_wide.matrix, 1e-3), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(
                    "compute K is not possible, because the scores given (-C parameter) are too large")));
    // Scores near the 64-bit limits must not wrap around into an accepted range.
    score_table extreme(INT64_MAX, INT64_MIN, -1);
    // INT64_MAX - INT64_MIN is 2^64 - 1, which wraps to -1 in 64 signed bits and would then look
    // smaller than the cap.
    EXPECT_EXIT(computeK(pair_prob, extreme.matrix, 1e-3), testing::ExitedWithCode(1),
                testing::Eq(statistics_error(
                    "compute K is not possible, because the scores given (-C parameter) are too large")));
    // A negative lambda makes the weights of the negative sums explode.
    score_table defaults(5, -4, -3);
    // With lambda -10, a single score of -4 already weighs e^40, and eighteen of them in a row
    // give e^720, beyond the range of a double.
    EXPECT_EXIT(computeK(pair_prob, defaults.matrix, -10.0), testing::ExitedWithCode(1),
                testing::Eq(statistics_error("compute K,  exponent is too large")));
}

}  // namespace
