#include "alignment/alignment_score.h"

#include "common/run_parameters.h"
#include "statistics/karlin_altschul.h"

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

double alignment_evalue(const MA& ma)
{
    return evalue_of_score(search_space_first(ma.chunk1), rp.gv_second->size, ma.score, rp.gv_gapped_K,
                           rp.gv_gapped_lambda);
}

double alignment_bitscore(const MA& ma)
{
    return bitscore_of_score(ma.score, rp.gv_gapped_K, rp.gv_gapped_lambda);
}
