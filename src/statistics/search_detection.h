// The share of chance alignments that the default seeded search reports.
//
// The gapped lambda and K count every chance local alignment of two random
// sequences, as a full dynamic-programming search finds them; the default
// seeds and two-hit criterion reach only some of them, more as the score S
// rises above the chain threshold t1 (the ungapped score of E = 10 in the
// search space). Measured on iid random sequences (tools/fit_detection.py),
// the share is min(1, exp(c0 + beta (S - t1))), with c0 and beta a function
// of the adjusted scores and of the chance p that two letters match (sum of
// f1(x) f2(x)); the table covers every GC content from 30 % to 70 % of
// both files and some pairs of unequal contents.
#pragma once

#include <cstdint>

struct detection_fit {
    double c0 = 0.0, beta = 0.0;
};

// The fit for these adjusted A/C/G/T scores and letter frequencies: between
// the two nearest rows of the same scores (as they are, mirrored or with the
// files exchanged), or from the nearest within about 2 % GC; false otherwise
// (no row holds these scores near this p).
bool detection_lookup(const int64_t core[4][4], const double freq1[4], const double freq2[4], detection_fit& fit);

// ln of the share of chance alignments of score `score` found under chain
// threshold t1: min(0, c0 + beta (score - t1)).
double log_detection_share(const detection_fit& fit, int64_t score, int64_t t1);
