#include <cmath>

#include "statistics/karlin_altschul.h"

void composition_frequencies(dna_file& first, dna_file& second, double base_freq[2][4])
{
    dna_file* files[2] = {&first, &second};
    for (int f = 0; f < 2; f++) {
        int64_t* counts = files[f]->letter_counts;
        int64_t sum = counts[0] + counts[1] + counts[2] + counts[3];
        if (sum == 0) {
            // A file without A, C, G or T: even frequencies.
            for (int i = 0; i < 4; i++)
                counts[i] = 1;
            sum = 4;
        }
        for (int i = 0; i < 4; i++)
            base_freq[f][i] = static_cast<double>(counts[i]) / static_cast<double>(sum);
    }
}

void pair_probabilities(const double base_freq[2][4], double pair_prob[4][4])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            pair_prob[i][j] = base_freq[0][i] * base_freq[1][j];
}

void trinucleotide_pair_probabilities(const dna_file& first, const dna_file& second,
                                      double (*trinuc_pair_prob)[64])
{
    // A file with no complete trinucleotide would divide by zero: it counts as
    // one of each trinucleotide instead (1/64 each), so the filter sees a
    // plain background rather than NaN.
    double counts[2][64];
    double sums[2];
    const dna_file* files[2] = {&first, &second};
    for (int f = 0; f < 2; f++) {
        int64_t sum = 0;
        for (int i = 0; i < 64; i++)
            sum += files[f]->trinuc_counts[i];
        for (int i = 0; i < 64; i++)
            counts[f][i] = sum == 0 ? 1.0 : static_cast<double>(files[f]->trinuc_counts[i]);
        sums[f] = sum == 0 ? 64.0 : static_cast<double>(sum);
    }
    const double total = sums[0] * sums[1];
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++)
            trinuc_pair_prob[i][j] = counts[0][i] * counts[1][j] / total;
}

namespace {

// Letter codes that carry nucleotide i of the core: upper and lower case, and
// U/u for T.
int core_copies(int i, int codes[4])
{
    codes[0] = i;
    codes[1] = i + 16;
    if (i != 3)
        return 2;
    codes[2] = 7;
    codes[3] = 23;
    return 4;
}

}  // namespace

bool adjust_matrix_to_composition(const double pair_prob[4][4], int64_t** matrix)
{
    constexpr double four_ln2 = 2.772588722239781;
    bool changed = false;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            const double L = std::log(pair_prob[i][j] + 0.01);
            const int64_t s = matrix[i][j];
            int64_t adjusted;
            if (i == j) {
                // Rare matches gain, frequent ones lose.
                const double factor = std::fabs(L) / four_ln2;
                adjusted = static_cast<int64_t>(std::trunc(static_cast<double>(s) * factor + 0.5));
            } else {
                // Frequent mismatches cost more, rare ones less.
                const double factor = four_ln2 / std::fabs(L);
                adjusted = static_cast<int64_t>(std::trunc(static_cast<double>(s) * factor - 0.5));
            }
            if (adjusted != s)
                changed = true;
            int rows[4], columns[4];
            const int nr = core_copies(i, rows);
            const int nc = core_copies(j, columns);
            for (int r = 0; r < nr; r++)
                for (int c = 0; c < nc; c++)
                    matrix[rows[r]][columns[c]] = adjusted;
        }
    }
    return changed;
}
