// The one run-wide record. Parameter fields (gp_) are written while the command
// line is read; derived values and tables are written by the start-up phases of
// main. All of it is read-only once the chunk workers start, except the
// fields guarded by a mutex (next chunk, run-wide result list).
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <vector>

#include "common/dna_file.h"
#include "common/seed_types.h"

struct feature;
struct MA;

struct run_parameters {
    // Command line.
    int64_t gp_display = 1;
    int64_t gp_strands = 2;
    int64_t gp_lowercase = 0;
    int64_t gp_sort = 70;
    int64_t gp_sort_mode = 7;
    int64_t gp_sort_key = 0;       // key number: units digit of gp_sort
    int64_t gp_chunk_order = 2;    // chunk-order function: 0 none, 1 chunk1, 2 chunk2, 3 pair
    FILE* gp_output = nullptr;     // nullptr: standard output
    std::string gp_output_name;    // -o, opened once the command line is accepted
    int64_t gp_tandem = 16;
    int64_t gp_max_ungapped = 1000000;
    int64_t gp_selected_chunk = 0;
    int64_t gp_matrix = 3;
    int64_t gp_costs[4] = {5, -4, -3, -4};  // match, mismatch (transversion), transition, other
    int64_t gp_gap_open = -16;
    int64_t gp_gap_extend = -4;
    int64_t** substitution_table = nullptr;  // [first letter][second letter], 32 x 32
    int64_t matrix_given = 0;
    int64_t matrix_abs_max = 0;
    int64_t gp_xdrop = 25;
    double gp_evalue = 10.0;
    double gp_lambda = -1.0;
    double gp_K = -1.0;
    // The values of E-values and bit scores: for gapped alignments under the
    // scoring in force (the given ones with -L). gp_lambda and gp_K, the
    // ungapped values (or the given ones), steer the search.
    double gv_gapped_lambda = -1.0;
    double gv_gapped_K = -1.0;
    // With the default search and scoring, E-values also count only the
    // share of chance alignments the seeded search reports
    // (statistics/search_detection.h); otherwise the gapped values alone,
    // an upper bound.
    int64_t gv_detection_calibrated = 0;
    double gv_detection_c0 = 0.0;
    double gv_detection_beta = 0.0;
    int64_t gp_window_min = 64;
    int64_t gp_window_max = 65536;
    double gp_window_coef = 16.0;
    int64_t gp_hit_criterion = 2;
    double gp_entropy = 2.8;
    double gp_trim = 0.001;
    int64_t gp_mutation = 25;
    int64_t gp_indel = 8;
    int64_t gp_alpha = 5;
    double gp_mutation_rate = 0.25;
    double gp_indel_rate = 0.08;
    double gp_alpha_rate = 0.05;
    int64_t gp_threads = 0;  // -P: most threads alive at once, 0 when not given
    int64_t gp_quiet = 0;    // -q: no progress dots or messages and no run report

    // Seed set (seed_patterns.h), ordered by increasing span.
    std::string gp_motif[max_seeds];
    int64_t gp_nb_seeds = 0;
    int64_t gp_weight[max_seeds] = {};
    int64_t gp_span[max_seeds] = {};
    int64_t gp_span_min = 0;
    int64_t gp_span_max = 0;
    std::vector<keycode_step> gv_keycode_steps[max_seeds];  // gp_motif compiled for ComputeKeycode

    // Input files. With one file both pointers name the same record.
    int64_t gv_nb_files = 0;
    std::string file_names[2];
    dna_file* gv_first = nullptr;
    dna_file* gv_second = nullptr;
    std::vector<uint8_t> data_rev;  // reverse complement of gv_first->data, when a reverse strand runs
    // Diagonal tables of the indexed length rather than a power of two: set
    // by the memory budget when the faster ones do not fit (search/scan.h).
    bool gv_exact_diagonal_tables = false;
    std::vector<int64_t> dots;

    // Statistics.
    double base_freq[2][4] = {};
    double pair_prob[4][4] = {};
    double (*trinuc_pair_prob)[64] = nullptr;  // 64 x 64
    int64_t rho = 0;
    int64_t delta = 0;
    int64_t rho_delta_window = 0;
    std::vector<int64_t> gv_delta_shift;  // 0, -1, +1, -2, +2, ..., -delta, +delta, -(delta + 1)

    // Search.
    int64_t gv_next_chunk = 0;   // guarded by chunk_mutex
    int64_t gv_end_chunk = 1;
    feature* gv_features[8] = {};
    MA* gv_result_first = nullptr;  // guarded by result_mutex
    MA* gv_result_last = nullptr;
    int64_t gv_time = 0;
    pthread_mutex_t chunk_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_t result_mutex = PTHREAD_MUTEX_INITIALIZER;
};

extern run_parameters rp;
