/*
 * Converts raw alignment scores to E-values and bit scores and back, and gives the chance that
 * mismatches fall into three classes exactly as counted. evalue_of_score and score_for_evalue are
 * inverses up to rounding, so both need the same m, n, K and lambda.
 */
#include <cmath>

#include "statistics/karlin_altschul.h"

double evalue_of_score(int64_t m, int64_t n, int64_t score, double K, double lambda)
{
    return K * static_cast<double>(m) * static_cast<double>(n) *
           std::exp(-lambda * static_cast<double>(score));
}

double bitscore_of_score(int64_t score, double K, double lambda)
{
    constexpr double ln2 = 0.6931471805599453;
    return (lambda * static_cast<double>(score) - std::log(K)) / ln2;
}

int64_t score_for_evalue(int64_t m, int64_t n, double K, double lambda, double evalue)
{
    const double search_space = K * static_cast<double>(m) * static_cast<double>(n);
    // Rounding down can leave E above the request: K = 1, lambda = ln 2, m = 150, n = 60 and
    // evalue = 1 give floor(13.1) = 13, whose E is 9000 / 8192.
    return static_cast<int64_t>(
        std::floor((1.0 / lambda) * (std::log(search_space) - std::log(evalue))));
}

double triplet_mutation_probability(int64_t c1, int64_t c2, int64_t c3)
{
    // Multinomial t! / (3^t c1! c2! c3!): counts 1, 1, 1 give 6 / 27 = 0.22, and no mismatch gives
    // 1.
    const int64_t t = c1 + c2 + c3;
    double p = 1.0;
    for (int64_t d = 1; d <= t; d++)
        p *= static_cast<double>(d) / 3.0;
    if (std::isfinite(p)) {
        for (int64_t d = 1; d <= c1; d++)
            p /= static_cast<double>(d);
        for (int64_t d = 1; d <= c2; d++)
            p /= static_cast<double>(d);
        for (int64_t d = 1; d <= c3; d++)
            p /= static_cast<double>(d);
        return p;
    }
    // t!/3^t overflows beyond some 215 mismatches although the probability
    // itself is at most 1: take the same steps in logarithms.
    double log_p = 0.0;
    for (int64_t d = 1; d <= t; d++)
        log_p += std::log(static_cast<double>(d) / 3.0);
    const int64_t parts[3] = {c1, c2, c3};
    for (int64_t c : parts)
        for (int64_t d = 1; d <= c; d++)
            log_p -= std::log(static_cast<double>(d));
    return std::exp(log_p);
}
