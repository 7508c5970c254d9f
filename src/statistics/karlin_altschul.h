// Composition statistics and Karlin-Altschul parameters of local alignment
// scores. Start-up functions run once in the main thread; the score
// conversions are pure and safe from any thread.
#pragma once

#include <cstdint>

#include "common/dna_file.h"

// letter_counts (both files) -> base_freq[2][4]. A file whose four counts sum
// to 0 gets counts 1, 1, 1, 1 (kept in the record) and frequencies 1/4.
void composition_frequencies(dna_file& first, dna_file& second, double base_freq[2][4]);
void pair_probabilities(const double base_freq[2][4], double pair_prob[4][4]);
// trinuc_counts -> trinuc_pair_prob[64][64].
void trinucleotide_pair_probabilities(const dna_file& first, const dna_file& second,
                                      double (*trinuc_pair_prob)[64]);

// Rewrites the A/C/G/T core of `matrix` (32x32) and all its copies; true when
// a core value changed.
bool adjust_matrix_to_composition(const double pair_prob[4][4], int64_t** matrix);
double compute_lambda(const double pair_prob[4][4], int64_t** matrix);
double computeK(const double pair_prob[4][4], int64_t** matrix, double lambda);

double evalue_of_score(int64_t m, int64_t n, int64_t score, double K, double lambda);
double bitscore_of_score(int64_t score, double K, double lambda);
int64_t score_for_evalue(int64_t m, int64_t n, double K, double lambda, double evalue);
double triplet_mutation_probability(int64_t c1, int64_t c2, int64_t c3);
