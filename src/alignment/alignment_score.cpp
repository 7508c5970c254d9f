#include "alignment/alignment_score.h"

#include <cmath>

#include "common/run_parameters.h"
#include "statistics/karlin_altschul.h"
#include "statistics/search_detection.h"

int64_t searched_strands()
{
    return rp.gp_strands == 2 ? 2 : 1;
}

int64_t search_letters_first(int64_t chunk1)
{
    const dna_file& first = *rp.gv_first;
    return rp.gp_selected_chunk != 0 ? first.chunksize[chunk1] : first.size;
}

int64_t search_space_first(int64_t chunk1)
{
    return search_letters_first(chunk1) * searched_strands();
}

int64_t chain_threshold(int64_t chunk1)
{
    return score_for_evalue(search_letters_first(chunk1), rp.gv_second->size, rp.gp_K, rp.gp_lambda,
                            std::fmax(rp.gp_evalue, 10.0));
}

namespace {

// ln of the share of chance alignments the search reports at this score
// (0 without a calibration), with the chain threshold of the alignment's search.
// The calibration applies only with -E at most 10, so that threshold is the one
// of E = 10.
double log_detection_share(const MA& ma)
{
    if (!rp.gv_detection_calibrated)
        return 0.0;
    return log_detection_share(detection_fit{rp.gv_detection_c0, rp.gv_detection_beta}, ma.score,
                               chain_threshold(ma.chunk1));
}

}  // namespace

double alignment_evalue(const MA& ma)
{
    return evalue_of_score(search_space_first(ma.chunk1), rp.gv_second->size, ma.score, rp.gv_gapped_K,
                           rp.gv_gapped_lambda) *
           std::exp(log_detection_share(ma));
}

// log2(m n / E): (lambda S - ln K - ln share) / ln 2.
double alignment_bitscore(const MA& ma)
{
    constexpr double ln2 = 0.6931471805599453;
    return bitscore_of_score(ma.score, rp.gv_gapped_K, rp.gv_gapped_lambda) - log_detection_share(ma) / ln2;
}
