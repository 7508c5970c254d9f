#include "driver/scoring_matrix.h"

#include <cstdlib>

#include "common/directtable.h"
#include "common/messages.h"
#include "common/run_parameters.h"

namespace {

constexpr int letter_codes = 32;
constexpr int code_T = 3;

// A, C, G, T, R, Y in either case; every other letter gets the "other" cost.
constexpr bool scorable(int code)
{
    return (code >= 0 && code <= 5) || (code >= 16 && code <= 21);
}

// U and u are scored as T.
constexpr bool is_u(int code)
{
    return code == 7 || code == 23;
}

void raise_abs_max(int64_t cell)
{
    const int64_t magnitude = cell < 0 ? -cell : cell;
    if (magnitude > rp.matrix_abs_max)
        rp.matrix_abs_max = magnitude;
}

// Fills the table row by row; `score` gives the cell before the U copies. The
// largest magnitude is taken before U rows and columns copy those of T.
template <typename Score>
void fill_table(Score score)
{
    int64_t** table = rp.substitution_table;
    for (int i = 0; i < letter_codes; i++) {
        for (int j = 0; j < letter_codes; j++) {
            table[i][j] = score(i, j);
            raise_abs_max(table[i][j]);
            if (is_u(j))
                table[i][j] = table[i][code_T];
            if (is_u(i))
                table[i][j] = is_u(j) ? table[code_T][code_T] : table[code_T][j];
        }
    }
}

// Magnitude of a cost; the command line keeps costs within -INT32_MAX to INT32_MAX.
int64_t magnitude(int64_t value)
{
    return value < 0 ? -value : value;
}

}  // namespace

void AllocSubstitutionTable()
{
    rp.substitution_table = int_directtable(letter_codes, letter_codes, 0);
}

void BuildSubstitutionTable()
{
    const int32_t match = static_cast<int32_t>(rp.gp_costs[0]);
    const int32_t mismatch = static_cast<int32_t>(rp.gp_costs[1]);
    const int32_t transition = static_cast<int32_t>(rp.gp_costs[2]);
    const int32_t other = static_cast<int32_t>(rp.gp_costs[3]);
    fill_table([=](int i, int j) -> int64_t {
        if (!scorable(i) || !scorable(j))
            return other;
        if (i == j || abs(i - j) == 16)
            return match;
        return (i % 2) == (j % 2) ? transition : mismatch;
    });
}

void SelectBuiltinMatrix(int64_t n)
{
    const builtin_matrix& m = builtin_matrices[n];
    rp.gp_matrix = n;
    rp.gp_costs[0] = m.match;
    rp.gp_costs[1] = m.mismatch;
    rp.gp_costs[2] = m.transition;
    rp.gp_costs[3] = m.other;
    rp.gp_gap_open = m.gap_open;
    rp.gp_gap_extend = m.gap_extend;
    rp.matrix_given = 0;
    BuildSubstitutionTable();
}

void SetShortCosts(const int64_t* values, int count)
{
    int64_t* costs = rp.gp_costs;
    for (int k = 0; k < count; k++)
        costs[k] = values[k];

    if (costs[0] < 0) {
        write_warning("* Warning : \"match costs are converted into positive value\"");
        costs[0] = magnitude(costs[0]);
    }
    // Costs not given now keep their previous values, and take part in the test.
    if (costs[1] > 0 || costs[2] > 0 || costs[3] > 0) {
        write_warning("* Warning : \"mismatch costs (transition/transversion/other) are converted into "
                      "negative values\"");
        for (int k = 1; k < 4; k++)
            costs[k] = -magnitude(costs[k]);
    }
    rp.matrix_given = 0;

    if (count == 1)
        costs[1] = costs[2] = costs[3] = -costs[0];
    else if (count == 2)
        costs[2] = costs[3] = costs[1];
    else if (count == 3)
        costs[3] = costs[1];
    BuildSubstitutionTable();
}

void SetFullMatrix(const int64_t values[16])
{
    for (int k = 0; k < 4; k++)
        rp.gp_costs[k] = values[k];
    // Cells outside the given block score below everything met so far.
    fill_table([=](int k, int l) -> int64_t {
        if (scorable(k) && scorable(l))
            return values[4 * (k % 4) + (l % 4)];
        return -rp.matrix_abs_max;
    });
    rp.matrix_given = 1;
}
