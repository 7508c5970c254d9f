#include "alignment/alignment_score.h"

#include <cmath>

#include "common/run_parameters.h"
#include "statistics/karlin_altschul.h"
#include "statistics/search_detection.h"

int64_t searched_strands()
{
    return rp.gp_strands == 2 ? 2 : 1;
}

int64_t search_space_first(int64_t chunk1)
{
    const dna_file& first = *rp.gv_first;
    const int64_t m = rp.gp_selected_chunk != 0 ? first.chunksize[chunk1] : first.size;
    return m * searched_strands();
}

namespace {

// ln of the share of chance alignments the search reports at this score
// (0 without a calibration): with the chain threshold of the alignment's
// search (one strand), as the chunk worker sets it.
double log_detection_share(const MA& ma)
{
    if (!rp.gv_detection_calibrated)
        return 0.0;
    const int64_t m = search_space_first(ma.chunk1) / searched_strands();
    const int64_t t1 = score_for_evalue(m, rp.gv_second->size, rp.gp_K, rp.gp_lambda, 10.0);
    return log_detection_share(detection_fit{rp.gv_detection_c0, rp.gv_detection_beta}, ma.score, t1);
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
