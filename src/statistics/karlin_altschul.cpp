/*
 * Derives the two Karlin-Altschul parameters of ungapped alignments from the 16 nucleotide pair
 * probabilities and the 4x4 core of the score matrix. compute_lambda brackets and bisects the
 * positive root of an exponential sum; computeK takes that root and combines it with the score
 * distribution of short random alignments. Lambda must therefore be computed first, from the same
 * probabilities and matrix. Scores that allow no solution, or that need too large a table, go to
 * fatal_message.
 */
#include "statistics/karlin_altschul.h"

#include <cmath>
#include <vector>

#include "common/checked_alloc.h"
#include "common/messages.h"

namespace {

// Sum over the 16 core pairs, in row order, of p_ij * e^(x * s_ij).
double moment_generating(const double pair_prob[4][4], int64_t** matrix, double x)
{
    double sum = 0.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            sum += pair_prob[i][j] * std::exp(x * static_cast<double>(matrix[i][j]));
    return sum;
}

}  // namespace

double compute_lambda(const double pair_prob[4][4], int64_t** matrix)
{
    double expected = 0.0;
    bool positive_score = false;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            expected += pair_prob[i][j] * static_cast<double>(matrix[i][j]);
            if (matrix[i][j] > 0 && pair_prob[i][j] > 0.0)
                positive_score = true;
        }
    // At x = 0 the sum is 1 with slope `expected`, and it is convex. Only a negative slope lets it
    // dip below 1 and cross it again at a positive x, which is lambda.
    if (expected >= 0.0)
        fatal_message("* Error : \"Lambda value cannot be computed : a common reason is a strong AT/GC "
                      "sequence bias, so please fix it with the \\'-L\\' option, or change the scoring "
                      "system with the \\'-C\\' parameter\"");
    // Without a positive score that can occur, the sum never reaches 1 and the
    // bracket below would grow without end.
    if (!positive_score)
        fatal_message("* Error : \"Lambda value cannot be computed : the scoring system has no positive "
                      "score for the letters of the sequences, so please change it with the \\'-C\\' "
                      "parameter\"");

    double lo = 0.0;
    double hi = 1.0;
    // Doubles until the root lies between lo and hi. With scores +1/-1 and even frequencies the
    // sum is about 0.95 at 1 and 1.95 at 2, so the bracket is [1, 2] and the root is ln 3 =
    // 1.0986.
    if (moment_generating(pair_prob, matrix, 1.0) < 1.0) {
        lo = 1.0;
        for (;;) {
            hi = 2.0 * lo;
            if (moment_generating(pair_prob, matrix, hi) < 1.0)
                lo = hi;
            else
                break;
        }
    }
    double mid = (lo + hi) / 2.0;
    while (hi - lo > 1e-9) {
        mid = (lo + hi) / 2.0;
        if (moment_generating(pair_prob, matrix, mid) > 1.0)
            hi = mid;
        else
            lo = mid;
    }
    // The last midpoint is one end of the final bracket, so it lies within 1e-9 of the root.
    return mid;
}

// Karlin-Altschul K for lattice span 1, from the distribution of the sums of
// 1 to 19 random pair scores.
double computeK(const double pair_prob[4][4], int64_t** matrix, double lambda)
{
    constexpr uint64_t max_cells = 4194304;
    // Both start at zero, so high is never negative and low never positive.
    int64_t high = 0;
    int64_t low = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            if (matrix[i][j] > high)
                high = matrix[i][j];
            if (matrix[i][j] < low)
                low = matrix[i][j];
        }
    // 20 * (high - low) + 21 cells; compared without forming the product, which
    // could overflow with scores near the 64-bit limits.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (span > (max_cells - 21) / 20)
        fatal_message("* Error : \"compute K is not possible, because the scores given (-C parameter) "
                      "are too large\"");
    const int64_t length = 20 * static_cast<int64_t>(span) + 21;
    // Cell c holds the probability of sum c - origin. Scores from -4 to 5 give 201 cells and
    // origin 80; 19 steps reach cells 4 to 175, inside the array.
    const int64_t origin = -20 * low;

    std::vector<double> pr, pr_new;
    checked_assign(pr, static_cast<size_t>(length), 0.0, "pr", "computeK");
    checked_assign(pr_new, static_cast<size_t>(length), 0.0, "pr_new", "computeK");
    std::vector<double>* current = &pr;
    std::vector<double>* next = &pr_new;
    (*current)[origin] = 1.0;

    double sigma = 0.0;
    for (int64_t k = 1; k <= 19; k++) {
        const double* from = current->data();
        double* to = next->data();
        // Zero cells add nothing, so skipping them leaves every sum unchanged.
        for (int64_t c = -low; c <= length - high - 1; c++) {
            if (from[c] == 0.0)
                continue;
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    to[c + matrix[i][j]] += pair_prob[i][j] * from[c];
        }
        // The next round adds into this array, so it must be zero before the swap.
        std::fill(current->begin(), current->end(), 0.0);
        std::swap(current, next);

        const double* d = current->data();
        // Negative sums weigh e^(lambda * sum), the others 1; the total for k pairs is divided by
        // k.
        double below = 0.0;
        for (int64_t c = 0; c < origin; c++) {
            const double factor = std::exp(lambda * static_cast<double>(c - origin));
            if (factor > 1e17)
                fatal_message("* Error : \"compute K,  exponent is too large\"");
            below += factor * d[c];
        }
        double above = 0.0;
        for (int64_t c = origin; c < length; c++)
            above += d[c];
        sigma += (below + above) / static_cast<double>(k);
    }

    double H = 0.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            const double s = static_cast<double>(matrix[i][j]);
            H += pair_prob[i][j] * s * std::exp(lambda * s);
        }
    H = lambda * H;
    // Lambda must be non-zero here, as both H and the last factor would otherwise be zero
    // divisors.
    return std::exp(-2.0 * sigma) / H * lambda / (1.0 - std::exp(-lambda));
}
