// The substitution table after start-up, -M and the three forms of -C.
#include "driver/scoring_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "driver/command_line.h"
#include "seeds/seed_patterns.h"

#include "run_parameters_guard.h"

namespace {

// Letter codes: positions in "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb".
enum : int { A = 0, C = 1, G = 2, T = 3, R = 4, Y = 5, N = 6, U = 7, B = 15, a = 16, c = 17, g = 18, t = 19,
             r = 20, y = 21, n = 22, u = 23 };

int64_t cell(int first, int second)
{
    return rp.substitution_table[first][second];
}

// The A/C/G/T block, rows of the first sequence.
void expect_block(const int64_t (&expected)[16])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(cell(i, j), expected[4 * i + j]) << "row " << i << " column " << j;
}

const char match_warning[] = "* Warning : \"match costs are converted into positive value\" \n";
const char mismatch_warning[] =
    "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";

class ScoringMatrix : public ::testing::Test {
protected:
    void SetUp() override { reset_run_parameters(); }
    void TearDown() override { reset_run_parameters(); }
};

TEST_F(ScoringMatrix, DefaultTable)
{
    expect_block({5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5});
    EXPECT_EQ(cell(A, R), -3);
    EXPECT_EQ(cell(A, Y), -4);
    EXPECT_EQ(cell(R, R), 5);
    EXPECT_EQ(cell(r, R), 5);
    EXPECT_EQ(cell(y, c), -3);  // two pyrimidines: a transition
    EXPECT_EQ(cell(a, A), 5);
    EXPECT_EQ(cell(A, a), 5);
    EXPECT_EQ(cell(U, T), 5);
    EXPECT_EQ(cell(T, u), 5);
    EXPECT_EQ(cell(u, U), 5);
    EXPECT_EQ(cell(U, C), -3);
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(cell(N, k), -4);
        EXPECT_EQ(cell(k, n), -4);
        EXPECT_EQ(cell(B, k), -4);
    }
    EXPECT_EQ(rp.matrix_abs_max, 5);
}

TEST_F(ScoringMatrix, BuiltinMatrices)
{
    parse_command_line({"-M", "0"});
    expect_block({1, -3, -2, -3, -3, 1, -3, -2, -2, -3, 1, -3, -3, -2, -3, 1});
    EXPECT_EQ(cell(N, A), -3);
    parse_command_line({"-M", "4"});
    EXPECT_EQ(rp.gp_costs[2], -2);
    expect_block({5, -4, -2, -4, -4, 5, -4, -2, -2, -4, 5, -4, -4, -2, -4, 5});
    EXPECT_EQ(rp.gp_gap_open, -16);
    EXPECT_EQ(rp.gp_matrix, 4);
}

TEST_F(ScoringMatrix, ShortCostForms)
{
    struct row {
        const char* value;
        int64_t costs[4];
        std::string warnings;
    };
    const row rows[] = {
        {"2", {2, -2, -2, -2}, ""},
        {"-2", {2, -2, -2, -2}, match_warning},
        {"3,5", {3, -5, -5, -5}, mismatch_warning},
        {"3,-5,-1", {3, -5, -1, -5}, ""},
        {"1,-1,-1,-1", {1, -1, -1, -1}, ""},
        {"-1,1,2,3", {1, -1, -2, -3}, std::string(match_warning) + mismatch_warning},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        reset_run_parameters();
        testing::internal::CaptureStderr();
        parse_command_line({"-C", r.value});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.warnings);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(rp.gp_costs[k], r.costs[k]) << "cost " << k;
        const int64_t m = r.costs[0], x = r.costs[1], s = r.costs[2], o = r.costs[3];
        expect_block({m, x, s, x, x, m, x, s, s, x, m, x, x, s, x, m});
        EXPECT_EQ(cell(N, A), o);
        EXPECT_EQ(cell(U, t), m);
        EXPECT_EQ(rp.matrix_given, 0);
    }
}

TEST_F(ScoringMatrix, FullMatrixForm)
{
    parse_command_line({"-C", "1,-2,3,-4,5,-6,7,-8,9,-10,11,-12,13,-14,15,-16"});
    EXPECT_EQ(rp.matrix_given, 1);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(rp.gp_costs[k], (k % 2 ? -1 : 1) * (k + 1));
    expect_block({1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15, -16});
    // R and r score as A, Y and y as C, on both sides; U and u as T.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(cell(R, k), cell(A, k));
        EXPECT_EQ(cell(y, k + 16), cell(C, k));
        EXPECT_EQ(cell(k, Y), cell(k, C));
        EXPECT_EQ(cell(U, k), cell(T, k));
        EXPECT_EQ(cell(k, u), cell(k, T));
    }
    EXPECT_EQ(cell(U, u), cell(T, T));
    // Other letters get minus the largest magnitude met so far in the fill
    // order: 5 from the start-up table in row A, 8 after row C, 16 from row T on.
    EXPECT_EQ(cell(A, N), -5);
    EXPECT_EQ(cell(C, N), -8);
    EXPECT_EQ(cell(G, B), -12);
    EXPECT_EQ(cell(T, N), -16);
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(cell(N, k), -16);
    EXPECT_EQ(rp.matrix_abs_max, 16);

    // A later -M restores the built-in table and the composition adjustment;
    // the largest magnitude is never lowered.
    parse_command_line({"-M", "3"});
    EXPECT_EQ(rp.matrix_given, 0);
    expect_block({5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5});
    EXPECT_EQ(cell(N, A), -4);
    EXPECT_EQ(rp.matrix_abs_max, 16);

    parse_command_line({"-C", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1", "-C", "2"});
    EXPECT_EQ(rp.matrix_given, 0);
}

}  // namespace
