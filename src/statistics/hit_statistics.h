// Distance (rho) and diagonal drift (delta) of the two-hit criterion, from the
// mutation rate, the indel rate and the tolerance. Main thread, at start-up.
#pragma once

#include <cstdint>
#include <vector>

// Largest rho accepted: beyond it the run ends with an error (the waiting-time
// loop and the drift distribution grow with rho).
inline constexpr int64_t max_rho = 10000;

double power_by_squaring(double base, int64_t exponent);
// rho for a first seed of k full positions (weight in bits halved, rounded
// down), match probability q, tolerance alpha. Ends the run when rho would
// exceed max_rho.
int64_t waiting_time_distrib_2(int64_t k, double q, double alpha);
// Distribution of the diagonal shift after r steps: 2r + 1 values, shift s at r + s.
std::vector<double> randomwalk_probability_of_pos3(int64_t r, double x);
// delta for r = rho steps, indel rate x, tolerance alpha.
int64_t drift_bound(int64_t r, double x, double alpha);
