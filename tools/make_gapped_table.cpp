// Writes the table of gapped lambda and K for the default scoring that
// src/statistics/gapped_table.cpp holds: GC contents 0.40 to 0.60 in steps of
// 0.02 for each file, 30000 islands in each tail (lambda within about 0.6 %).
// Build with the target make_gapped_table; run it and paste its output.
#include <cstdio>

#include "statistics/gapped_statistics.h"
#include "statistics/karlin_altschul.h"
#include "common/cpu_features.h"
#include "common/directtable.h"

int main()
{
    constexpr int steps = 11;
    double lambda[steps][steps], K[steps][steps];
    int64_t** m = int_directtable(4, 4, 0);
    int64_t core[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[i][j] = core[i][j] = i == j ? 5 : ((i % 2) == (j % 2) ? -3 : -4);
    for (int a = 0; a < steps; a++)
        for (int b = a; b < steps; b++) {
            const double g1 = 0.40 + 0.02 * a, g2 = 0.40 + 0.02 * b;
            const double f1[4] = {(1 - g1) / 2, g1 / 2, g1 / 2, (1 - g1) / 2};
            const double f2[4] = {(1 - g2) / 2, g2 / 2, g2 / 2, (1 - g2) / 2};
            double p[4][4];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    p[i][j] = f1[i] * f2[j];
            const double lu = compute_lambda(p, m);
            const gapped_estimate e = estimate_gapped_parameters(core, f1, f2, -16, -4, lu, available_processors(), 30000);
            lambda[a][b] = lambda[b][a] = e.lambda;
            K[a][b] = K[b][a] = e.K;
            fprintf(stderr, "%.2f %.2f: lambda %.6f K %.6f (%ld islands, s0 %ld)\n", g1, g2, e.lambda, e.K, e.tail, e.s0);
        }
    for (const auto* t : {&lambda, &K}) {
        printf("{{\n");
        for (int a = 0; a < steps; a++) {
            printf("    {");
            for (int b = 0; b < steps; b++)
                printf("%.6g%s", (*t)[a][b], b + 1 < steps ? ", " : "");
            printf("},\n");
        }
        printf("}}\n");
    }
}
