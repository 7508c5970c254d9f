/*
 * Writes the closing report of a run to stderr: the inputs and parameters first, then the
 * statistics and the work counters. It computes almost nothing itself, reading the shared record
 * rp and the per-strand features once the search has filled them. RunVesk calls the two public
 * functions in that order, after the output is closed and only when the run isn't quiet. The small
 * helpers keep the forward, reverse and total columns aligned, and one block is printed for each
 * pair of strand features that found something.
 */
#include "driver/run_report.h"

#include <cstdio>

#include "common/run_parameters.h"
#include "driver/memory_budget.h"
#include "seeds/feature.h"
#include "statistics/karlin_altschul.h"

namespace {

// Entries 1 and 2 of a base_freq row are the C and G fractions, so 0.21 and 0.20 give 41.00%.
double gc_percent(int file)
{
    return (rp.base_freq[file][1] + rp.base_freq[file][2]) * 100.0;
}

void counter_line(const char* label, int64_t f, int64_t r)
{
    fprintf(stderr, "  %s =   f:%10ld   r:%10ld   total:%10ld \n", label, f, r, f + r);
}

// Times are in microseconds and sum must be too. With tf = 2000000, tr = 1000000 and sum = 8000000
// the line shows 2.00s, 1.00s, 3.00s and 37%, since the cast drops the fraction of 37.5. The tiny
// addend keeps the division defined when no time was charged.
void time_line(const char* label, uint64_t tf, uint64_t tr, double sum)
{
    fprintf(stderr, "  %s cpu-time =   f:%9.2fs   r:%9.2fs   total:%9.2fs [%ld%%]\n", label,
            static_cast<double>(tf) / 1000000.0, static_cast<double>(tr) / 1000000.0,
            static_cast<double>(tf + tr) / 1000000.0,
            static_cast<long>(static_cast<double>(tf + tr) / (sum + 0.000001) * 100.0));
}

void worker_block(const feature& F, const feature& R)
{
    // The search creates features for every slot, even those whose worker or strand never ran; a
    // pair without a single hit would print only zeros.
    if (F.nb_single_hit + R.nb_single_hit == 0)
        return;
    fputs("  ----\n", stderr);
    counter_line("# keys removed    ", F.nb_keys_removed, R.nb_keys_removed);
    fputs("  -\n", stderr);
    counter_line("# single hit      ", F.nb_single_hit, R.nb_single_hit);
    // These two counters are shown only under hit criterion 1; the time label below changes with
    // it too.
    if (rp.gp_hit_criterion == 1) {
        counter_line("# single hit tests", F.nb_single_hit_tests, R.nb_single_hit_tests);
        counter_line("# single hit ext.s", F.nb_single_hit_ext, R.nb_single_hit_ext);
    }
    counter_line("# chains built    ", F.nb_chains_built, R.nb_chains_built);
    counter_line("# align. detected ", F.nb_align_detected, R.nb_align_detected);
    fputs("  -\n", stderr);
    counter_line("# grouping tests  ", F.nb_grouping_tests, R.nb_grouping_tests);
    counter_line("# align. linked   ", F.nb_align_linked, R.nb_align_linked);
    counter_line("# align. postpros ", F.nb_align_postpros, R.nb_align_postpros);
    fputs("  ----\n", stderr);
    // Both strands and all four phases, so each percentage is a share of this worker's CPU time,
    // not of the whole run's.
    const double sum = static_cast<double>(F.time_preproc + F.time_hits + F.time_align + F.time_postpro +
                                           R.time_preproc + R.time_hits + R.time_align + R.time_postpro);
    time_line("pre-proc.", F.time_preproc, R.time_preproc, sum);
    time_line(rp.gp_hit_criterion == 1 ? "ch./h.(+)" : "chain.(+)", F.time_hits, R.time_hits, sum);
    time_line("align.(-)", F.time_align, R.time_align, sum);
    time_line("post-pro.", F.time_postpro, R.time_postpro, sum);
}

}  // namespace

void PrintRunHeader()
{
    const dna_file& first = *rp.gv_first;
    fputs("\n-------------------------------------------------------------------------------\n", stderr);
    fputs(rp.gv_nb_files == 1 ? "  DNA file : " : "  first DNA file : ", stderr);
    // Chunk numbers count from 1 and 0 means all chunks, so selection 3 reads chunksize[2].
    // select_chunks has already ended the run if the number exceeds the chunk count. The GC figure
    // comes from the same base_freq row in both branches.
    if (rp.gp_selected_chunk != 0)
        fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
                rp.file_names[0].c_str(), first.nbchunks, rp.gp_selected_chunk,
                first.chunksize[rp.gp_selected_chunk - 1], gc_percent(0));
    else
        fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n", rp.file_names[0].c_str(),
                first.nbchunks, first.size, gc_percent(0));
    // With one file gv_second points to the first, so this line would only repeat it.
    if (rp.gv_nb_files == 2) {
        const dna_file& second = *rp.gv_second;
        fprintf(stderr, "  second DNA file : \"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n",
                rp.file_names[1].c_str(), second.nbchunks, second.size, gc_percent(1));
    }
    fputs("* Parameters\n", stderr);
    for (int64_t s = 0; s < rp.gp_nb_seeds; s++)
        fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", s,
                rp.gp_motif[s].c_str(), rp.gp_weight[s], rp.gp_span[s]);
    // These costs can disagree with the table printed next, whose scores may have been adjusted to
    // the composition of the sequences.
    fprintf(stderr, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
            rp.gp_costs[0], rp.gp_costs[1], rp.gp_costs[2], rp.gp_costs[3]);
    for (int r = 0; r < 4; r++)
        fprintf(stderr, "\t%2ld,%2ld,%2ld,%2ld\n", rp.substitution_table[r][0], rp.substitution_table[r][1],
                rp.substitution_table[r][2], rp.substitution_table[r][3]);
    fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", rp.gp_gap_open, rp.gp_gap_extend);
    fprintf(stderr, "  x-drop cost = %ld\n", rp.gp_xdrop);
    fprintf(stderr, "  mutation rate = %ld%%\n", rp.gp_mutation);
    fprintf(stderr, "  indels rate = %ld%%\n", rp.gp_indel);
    fprintf(stderr, "  tolerance  = %ld%%\n", rp.gp_alpha);
}

void PrintStatistics()
{
    fputs("* Statistical parameters\n", stderr);
    fprintf(stderr, "  lambda = %g\n", rp.gp_lambda);
    fprintf(stderr, "  K      = %g\n", rp.gp_K);
    // The values above, ungapped unless given with -L, set the search's
    // score thresholds; E-values and bit scores use these.
    fprintf(stderr, "  gapped lambda = %g   (E-values and bit scores; lambda and K above: search thresholds)\n",
            rp.gv_gapped_lambda);
    fprintf(stderr, "  gapped K      = %g\n", rp.gv_gapped_K);
    // Which values the E-values use.
    if (rp.gv_detection_calibrated)
        fprintf(stderr,
                "  E-values      = gapped lambda and K x share of chance alignments the default search reports, "
                "min(1, exp(%g + %g (score - t1))), t1 = %ld\n",
                rp.gv_detection_c0, rp.gv_detection_beta,
                static_cast<long>(score_for_evalue(rp.gv_first->size, rp.gv_second->size, rp.gp_K, rp.gp_lambda,
                                                   10.0)));
    else
        fprintf(stderr, "  E-values      = gapped lambda and K alone (given with -L, or an upper bound: no "
                        "calibration of the search's share for these options or composition)\n");
    fprintf(stderr, "  rho    = %ld\n", rp.rho);
    fprintf(stderr, "  delta  = %ld\n", rp.delta);
    // Slot 2w is the forward strand of worker w and 2w + 1 its reverse. parallel_search fills all
    // slots together, so testing the even one covers the pair.
    for (int w = 0; w < 4; w++)
        if (rp.gv_features[2 * w] != nullptr)
            worker_block(*rp.gv_features[2 * w], *rp.gv_features[2 * w + 1]);
    PrintMemoryBudget();
    fputs("  ----\n", stderr);
    // By now gv_time holds elapsed whole seconds, no longer the start time. It covers the search,
    // final sort and output, but not reading the files or computing the statistics.
    fprintf(stderr, "     real-time spent = %ds\n", static_cast<int>(rp.gv_time));
}
