#include "driver/detection_calibration.h"

#include "common/run_parameters.h"
#include "statistics/search_detection.h"

namespace {

// Every option that changes which chance alignments the search reports at
// its default, -E at most 10 (above, the chain threshold moves with it).
// Grouping (-w, -W) joins pieces of homologies; chance alignments it leaves
// alone.
bool default_search()
{
    const run_parameters d;
    const bool seeds = rp.gp_nb_seeds == 2 && rp.gp_motif[0] == "###-#@-##@##" && rp.gp_motif[1] == "###--#-#--#-###";
    bool costs = true;
    for (int k = 0; k < 4; k++)
        costs = costs && rp.gp_costs[k] == d.gp_costs[k];
    return seeds && costs && !rp.matrix_given && rp.gp_matrix == d.gp_matrix && rp.gp_gap_open == d.gp_gap_open &&
           rp.gp_gap_extend == d.gp_gap_extend && rp.gp_xdrop == d.gp_xdrop && rp.gp_evalue <= 10.0 &&
           rp.gp_hit_criterion == d.gp_hit_criterion && rp.gp_mutation == d.gp_mutation &&
           rp.gp_indel == d.gp_indel && rp.gp_alpha == d.gp_alpha && rp.gp_entropy == d.gp_entropy &&
           rp.gp_tandem == d.gp_tandem && rp.gp_max_ungapped == d.gp_max_ungapped && rp.gp_trim == d.gp_trim;
}

}  // namespace

void detection_calibration(bool lambda_K_given)
{
    int64_t core[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            core[i][j] = rp.substitution_table[i][j];
    detection_fit fit;
    rp.gv_detection_calibrated =
        !lambda_K_given && default_search() && detection_lookup(core, rp.base_freq[0], rp.base_freq[1], fit);
    rp.gv_detection_c0 = fit.c0;
    rp.gv_detection_beta = fit.beta;
}
