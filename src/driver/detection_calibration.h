// Whether E-values count the share of chance alignments the seeded search
// reports (statistics/search_detection.h): only under the options and
// compositions the share was measured for. Sets the gv_detection_ fields of
// rp, after the gapped lambda and K.
#pragma once

void detection_calibration(bool lambda_K_given);
