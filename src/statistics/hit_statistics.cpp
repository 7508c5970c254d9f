#include "statistics/hit_statistics.h"

#include <algorithm>
#include <cstdio>

#include "common/checked_alloc.h"
#include "common/messages.h"

double power_by_squaring(double base, int64_t exponent)
{
    double result = 1.0;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

int64_t waiting_time_distrib_2(int64_t k, double q, double alpha)
{
    const double c = power_by_squaring(q, k);
    // P(t - k - 1) is the only older value the recurrence needs: a ring of k + 1.
    std::vector<double> last_k_prob;
    checked_assign(last_k_prob, static_cast<size_t>(k + 1), 0.0, "last_k_prob", "waiting_time_distrib_2");
    const int64_t ring = k + 1;
    double S = 0.0;
    double F = 0.0;
    // High mutation rates with heavy seeds need a very long region (the loop
    // runs about q^-k rounds); rho is bounded so that the run stays practical.
    for (int64_t t = 0; t < max_rho; t++) {
        double P;
        if (t < k) {
            P = 0.0;
        } else if (t == k) {
            P = c;
        } else {
            S += last_k_prob[t % ring];
            P = (1.0 - q) * c * (1.0 - S);
        }
        last_k_prob[t % ring] = P;
        F += P;
        if (F >= 1.0 - alpha)
            return t + 1;
    }
    char text[320];
    snprintf(text, sizeof text,
             "* Error : \"the mutation rate (-m), the tolerance (-a) and the first seed's weight give a "
             "hit distance rho above %ld bases : please lower -m or -a, or use a lighter seed (-p)\"",
             static_cast<long>(max_rho));
    fatal_message(text);
}

namespace {

// Index range [first, last] of the non-zero coefficients of p; first > last
// when all are zero.
void nonzero_range(const std::vector<double>& p, int64_t& first, int64_t& last)
{
    const int64_t size = static_cast<int64_t>(p.size());
    first = 0;
    while (first < size && p[first] == 0.0)
        first++;
    last = size - 1;
    while (last >= first && p[last] == 0.0)
        last--;
}

// product = a * b, coefficients centred on index r (shift 0). Zero
// coefficients add nothing, so only the non-zero ranges are visited; the
// order of the remaining additions is that of the full double loop.
void polynomial_product(const std::vector<double>& a, const std::vector<double>& b, int64_t r,
                        std::vector<double>& product)
{
    std::fill(product.begin(), product.end(), 0.0);
    int64_t a_first, a_last, b_first, b_last;
    nonzero_range(a, a_first, a_last);
    nonzero_range(b, b_first, b_last);
    const int64_t size = 2 * r + 1;
    for (int64_t i = a_first; i <= a_last; i++) {
        const double ai = a[i];
        if (ai == 0.0)
            continue;
        // Output index i + j - r must lie in [0, 2r].
        const int64_t j_first = std::max(b_first, r - i);
        const int64_t j_last = std::min(b_last, size - 1 + r - i);
        double* out = product.data() + (i - r);
        for (int64_t j = j_first; j <= j_last; j++)
            out[j] += ai * b[j];
    }
}

}  // namespace

std::vector<double> randomwalk_probability_of_pos3(int64_t r, double x)
{
    const size_t size = static_cast<size_t>(2 * r + 1);
    std::vector<double> u, f, t;
    checked_assign(u, size, 0.0, "u", "randomwalk_probability_of_pos3");
    checked_assign(f, size, 0.0, "f", "randomwalk_probability_of_pos3");
    checked_assign(t, size, 0.0, "t", "randomwalk_probability_of_pos3");
    if (r >= 1) {
        u[r - 1] = x / 2.0;
        u[r] = 1.0 - x;
        u[r + 1] = x / 2.0;
    }
    f[r] = 1.0;
    for (int64_t bits = r; bits > 0;) {
        if (bits & 1) {
            polynomial_product(f, u, r, t);
            f.swap(t);
        }
        bits >>= 1;
        if (bits > 0) {
            polynomial_product(u, u, r, t);
            u.swap(t);
        }
    }
    return f;
}

int64_t drift_bound(int64_t r, double x, double alpha)
{
    if (r <= 0)
        return 0;
    const std::vector<double> f = randomwalk_probability_of_pos3(r, x);
    double mass = f[r];
    if (mass >= 1.0 - alpha)
        return 0;
    for (int64_t d = 1;; d++) {
        mass = f[r - d] + f[r + d] + mass;
        if (mass >= 1.0 - alpha)
            return d;
        if (d == r)
            return r;
    }
}
