// Writes the table of gapped lambda and K that src/statistics/gapped_table.cpp
// holds: the default costs (match 5, transition -3, transversion -4, gaps -16,
// -4) adjusted to the composition of each grid point, GC contents 0.30 to
// 0.70 in steps of 0.02 for each file (first file at most the second), each
// estimate with up to 30000 islands in its tail (lambda within about 1 %).
// Build with the target make_gapped_table; run it and paste its output.
#include <cstdio>

#include "common/cpu_features.h"
#include "common/directtable.h"
#include "statistics/gapped_statistics.h"
#include "statistics/karlin_altschul.h"

int main()
{
    constexpr int steps = 21;
    int64_t** m = int_directtable(32, 32, 0);
    for (int a = 0; a < steps; a++)
        for (int b = a; b < steps; b++) {
            const double g1 = 0.30 + 0.02 * a, g2 = 0.30 + 0.02 * b;
            const double f1[4] = {(1 - g1) / 2, g1 / 2, g1 / 2, (1 - g1) / 2};
            const double f2[4] = {(1 - g2) / 2, g2 / 2, g2 / 2, (1 - g2) / 2};
            double p[4][4];
            for (int i = 0; i < 32; i++)
                for (int j = 0; j < 32; j++)
                    m[i][j] = 0;
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) {
                    p[i][j] = f1[i] * f2[j];
                    const int64_t s = i == j ? 5 : ((i % 2) == (j % 2) ? -3 : -4);
                    for (int r : {i, i + 16, i == 3 ? 7 : i, i == 3 ? 23 : i + 16})
                        for (int c : {j, j + 16, j == 3 ? 7 : j, j == 3 ? 23 : j + 16})
                            m[r][c] = s;
                }
            adjust_matrix_to_composition(p, m);
            int64_t core[4][4];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    core[i][j] = m[i][j];
            const double lu = compute_lambda(p, m);
            const gapped_estimate e =
                estimate_gapped_parameters(core, f1, f2, -16, -4, lu, available_processors(), 30000);
            printf("    {%d, %d, {", a, b);
            for (int k = 0; k < 16; k++)
                printf("%ld%s", core[k / 4][k % 4], k < 15 ? ", " : "");
            printf("}, %.6g, %.6g},\n", e.ok ? e.lambda : 0.0, e.ok ? e.K : 0.0);
            fflush(stdout);
            fprintf(stderr, "%.2f %.2f: lambda %.6f K %.6f (%ld islands)\n", g1, g2, e.lambda, e.K, e.tail);
        }
}
