#include "statistics/search_detection.h"

#include <algorithm>
#include <cmath>

namespace {

struct table_row {
    double p_match;
    int64_t core[16];  // the default costs as the composition adjustment leaves them there
    double c0, beta;
};

// Written by tools/fit_detection.py (default seeds, hit criterion and
// costs; 3 to 24 searches of 0.5, 2 and 6 Mb per row, one beta for all:
// the rows of 38 %, 45.7 % and of unequal contents were fitted later under
// the same beta), by decreasing chance of a match; 40 % and 60 % GC share a
// row. Every content from 30 % to 70 % meets its scores within reach of a
// row: 45.7 % holds those of 45.2-46.2 % (and 53.8-54.8 %), 38 % the end of
// the range of 37 %. Of files of unequal contents, 44 % against 56 % holds
// the scores of 39-49 % against 10 to 15 points more, 33.5 % against 46.5 %
// and 36.5 % against 51 % those of 31-40 % against 11 to 16 points more.
constexpr table_row rows[] = {
    {0.29000, {4, -4, -3, -5, -4, 6, -3, -3, -3, -3, 6, -4, -5, -3, -4, 4}, -2.3241, 0.00950},  // GC 0.30, 394 fitted
    {0.27250, {4, -4, -3, -5, -4, 6, -3, -3, -3, -3, 6, -4, -5, -3, -4, 4}, -2.1945, 0.00950},  // GC 0.35, 266 fitted
    {0.26690, {4, -4, -3, -5, -4, 6, -4, -3, -3, -4, 6, -4, -5, -3, -4, 4}, -2.3242, 0.00950},  // GC 0.37, 171 fitted
    {0.26440, {4, -4, -3, -5, -4, 6, -4, -3, -3, -4, 6, -4, -5, -3, -4, 4}, -2.2544, 0.00950},  // GC 0.38, 181 fitted
    {0.26000, {4, -4, -3, -5, -4, 5, -4, -3, -3, -4, 5, -4, -5, -3, -4, 4}, -1.1386, 0.00950},  // GC 0.40, 97 fitted
    {0.25577, {4, -5, -3, -5, -4, 5, -4, -3, -3, -4, 5, -4, -5, -3, -5, 4}, -1.1272, 0.00950},  // GC 0.335-0.465, 61 fitted
    {0.25250, {4, -4, -3, -5, -4, 5, -4, -3, -3, -4, 5, -4, -5, -3, -4, 4}, -1.0183, 0.00950},  // GC 0.45, 92 fitted
    {0.25185, {4, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 4}, -1.3426, 0.00950},  // GC 0.457, 100 fitted
    {0.25090, {5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5}, -4.5264, 0.00950},  // GC 0.47, 295 fitted
    {0.25000, {5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5}, -4.2702, 0.00950},  // GC 0.50, 267 fitted
    {0.24865, {4, -5, -3, -5, -4, 5, -4, -3, -3, -4, 5, -4, -5, -3, -5, 4}, -0.9638, 0.00950},  // GC 0.365-0.51, 60 fitted
    {0.24640, {5, -5, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -5, 5}, -2.6667, 0.00950},  // GC 0.44-0.56, 196 fitted
};

// How far from a row of the same scores its fit still holds (about 2 % GC).
constexpr double reach = 0.004;

// The scores as they are, or with A and C, G and T swapped: the costs and
// seeds do not change under that swap, which takes 60 % GC to 40 %; and
// either of them with the two files' parts exchanged: chance alignments of
// iid letters come alike whichever file is the first.
bool same_core(const table_row& row, const int64_t core[4][4])
{
    bool plain = true, swapped = true, exchanged = true, both = true;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            const int64_t s = row.core[4 * i + j];
            plain = plain && s == core[i][j];
            swapped = swapped && s == core[i ^ 1][j ^ 1];
            exchanged = exchanged && s == core[j][i];
            both = both && s == core[j ^ 1][i ^ 1];
        }
    return plain || swapped || exchanged || both;
}

}  // namespace

bool detection_lookup(const int64_t core[4][4], const double freq1[4], const double freq2[4], detection_fit& fit)
{
    double p = 0.0;
    for (int x = 0; x < 4; x++)
        p += freq1[x] * freq2[x];
    // The nearest rows of the same scores above and below p.
    const table_row* above = nullptr;
    const table_row* below = nullptr;
    for (const table_row& row : rows) {
        if (!same_core(row, core))
            continue;
        if (row.p_match >= p && (above == nullptr || row.p_match < above->p_match))
            above = &row;
        if (row.p_match <= p && (below == nullptr || row.p_match > below->p_match))
            below = &row;
    }
    if (above != nullptr && below != nullptr && above != below) {
        // Across the interval the shares at a score move smoothly: interpolate
        // the parameters.
        const double u = (p - below->p_match) / (above->p_match - below->p_match);
        fit.c0 = (1 - u) * below->c0 + u * above->c0;
        fit.beta = (1 - u) * below->beta + u * above->beta;
        return true;
    }
    const table_row* near = above != nullptr ? above : below;
    if (near == nullptr || std::fabs(near->p_match - p) > reach)
        return false;
    fit.c0 = near->c0;
    fit.beta = near->beta;
    return true;
}

double log_detection_share(const detection_fit& fit, int64_t score, int64_t t1)
{
    return std::min(0.0, fit.c0 + fit.beta * static_cast<double>(score - t1));
}
