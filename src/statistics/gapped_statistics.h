// Karlin-Altschul lambda and K of gapped local alignments under a scoring
// (the A/C/G/T scores, a gap run of L columns costing open + (L - 1) x extend,
// a run of either kind continuing as the other at extension cost, as the
// re-alignment scores it), for letters drawn independently with the two
// files' frequencies.
//
// No closed form exists; the values are estimated by the island method of
// Olsen, Bundschuh and Hwa (1999): local alignment of random sequences in
// square boxes, each island (the cells whose best path starts from the same
// zero) counted once with its peak score; the number of islands whose peak
// reaches s, per cell, decays as K e^(-lambda s) once s is high enough. lambda
// is the maximum-likelihood slope of the peak tail above s0, with s0 chosen so
// that lambda s0 = 7 (where the slope has settled), K the tail count at s0
// over the boxes' area less the islands' length at their edges. Boxes are
// drawn from fixed seeds in batches of fixed size until the tail holds enough
// islands, so the result is the same on every run and whatever the number of
// threads that share a batch.
#pragma once

#include <cstdint>

struct gapped_estimate {
    double lambda = 0.0, K = 0.0;
    bool ok = false;        // false: no stable tail (random alignments as long as the boxes, or too rare)
    int64_t cells = 0;      // dynamic-programming cells computed
    int64_t tail = 0;       // islands at or above s0
    int64_t s0 = 0;
};

// core[i][j]: the score of first-file letter i against second-file letter j
// (A, C, G, T); freq1, freq2: the letter frequencies; lambda_ungapped: the
// ungapped lambda of the same scores (a bound that sets the first scale);
// threads: how many may share a batch (the result does not depend on it).
// tail: the islands wanted at and above s0 (lambda's relative error is about
// 1 / sqrt(tail)).
gapped_estimate estimate_gapped_parameters(const int64_t core[4][4], const double freq1[4], const double freq2[4],
                                           int64_t gap_open, int64_t gap_extend, double lambda_ungapped,
                                           int64_t threads, int64_t tail = 3000);

// The table of the default costs (match 5, transition -3, transversion -4,
// gaps -16, -4) as the composition adjustment leaves them, over GC contents
// from 30 % to 70 % of each file in steps of 2 %, interpolated between the
// four grid points around the files' contents when all four hold the scores
// in force; false otherwise (other scores or gaps, a content outside, a
// change of the adjusted scores within the grid cell).
bool gapped_table_lookup(const int64_t core[4][4], const double freq1[4], const double freq2[4], int64_t gap_open,
                         int64_t gap_extend, double& lambda, double& K);
