// The usage text, with the defaults in force when it is written (after an
// error: the options read so far), and the version line.
#include <cstdio>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "common/version.h"
#include "driver/command_line.h"
#include "driver/scoring_matrix.h"
#include "seeds/seed_patterns.h"

namespace {

// The blanks between option groups, with the newline included; it holds no percent sign and is
// written with fputs.
constexpr const char* separator =
    "                                                                               \n";

// Writes one matrix without a newline, so the caller can put two side by side. n indexes
// builtin_matrices unchecked and must be 0 to 4. The "other" cost of the matrix is not shown. For
// n = 3 the text is " 3 : [  5, -4, -3],(-16, -4)".
void matrix_line(int64_t n)
{
    const builtin_matrix& m = builtin_matrices[n];
    // The order of the arguments has to follow the heading in WriteUsageText, where mismatch
    // stands under Transversion. Three characters hold the widest value, -16, which keeps the
    // columns aligned.
    fprintf(stderr, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", n, m.match, m.mismatch, m.transition, m.gap_open,
            m.gap_extend);
}

// Two built-in matrices per line; the last line holds matrix 4 alone.
void builtin_matrix_lines()
{
    // n takes the values 0, 2 and 4, giving the pairs 0-1 and 2-3 and then 4 on its own.
    for (int64_t n = 0; n < 5; n += 2) {
        fputs("               ", stderr);
        matrix_line(n);
        // At n = 4 there is no partner, and without this test matrix_line would read past the end
        // of the table.
        if (n + 1 < 5) {
            fputs("  ", stderr);
            matrix_line(n + 1);
        }
        fputs("\n", stderr);
    }
}

}  // namespace

// Only writes; ending the process is left to the caller, as Usage does. Pieces without values go
// through fputs and those showing a current setting through fprintf, which decides how a percent
// sign must be written in each.
void WriteUsageText()
{
    // matrix_line writes to stderr by name, so e has to be the same stream or the matrix lines
    // would be parted from their heading.
    FILE* e = stderr;
    fputs("* Usage :\n", e);
    fputs("  vesk [options] { file.mfas | file1.mfas file2.mfas }\n", e);
    fputs("      -h       display this Help screen\n", e);
    fputs("      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
          "                  1 : Display alignment positions + alignments + stats (default)\n"
          "                  2 : Display blast-like tabular output\n"
          "                  3 : Display light tabular output (better for post-processing)\n"
          "                  4 : Display BED file output\n"
          "                  5 : Display PSL file output\n"
          "                  6 : Display MAF output (as LAST and lastz write it)\n"
          "                  7 : Display PAF output (as minimap2 writes it)\n"
          "                  8 : Display SAM output (2nd file records as references)\n"
          "                  9 : Display BLAST tabular output with comment lines (blastn -outfmt 7)\n"
          "                  10 : Display BED12 output (blocks on the 1st file records)\n",
          e);
    fputs("      -r <int>    0 : process forward (query) strand\n"
          "                  1 : process Reverse complement strand\n"
          "                  2 : process both forward and Reverse complement strands (default)\n",
          e);
    fputs("      -o <str> Output file\n", e);
    fputs("      -l       mask Lowercase regions (seed algorithm only)\n", e);
    // The text holds bare percent signs ("% id"), which fputs writes as they are; with fprintf
    // they would be read as conversions and would have to be doubled.
    fputs("      -s <int> Sort according to\n"
          "                  0 : alignment scores\n"
          "                  1 : entropy\n"
          "                  2 : mutual information (experimental)\n"
          "                  3 : both entropy and score\n"
          "                  4 : positions on the 1st file\n"
          "                  5 : positions on the 2nd file\n"
          "                  6 : alignment % id\n"
          "                  7 : 1st file sequence % id\n"
          "                  8 : 2nd file sequence % id\n",
          e);
    // From here on the units digit is one of the criteria 0 to 8 above and the tens digit picks
    // the chunk ordering: 14 is criterion 4, positions on the 1st file, within the first chunk
    // order.
    fputs("                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
          "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
          "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n",
          e);
    fputs("                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" replaces "
          "\"...\"\n"
          "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" replaces "
          "\"...\"\n",
          e);
    fputs("                  60-68 : equivalent to (70-78), where \"sort by best score of fst fasta-chunk\" "
          "replaces \"...\"\n"
          "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then trigger all hits "
          "for all good snd fasta-chunk\n"
          "                  80-88 : equivalent to (30-38) where \"best score for fst/snd fasta-chunk\"\" replaces "
          "\"...\"\n",
          e);
    fputs("      -v       display the current Version\n", e);
    fputs(separator, e);
    // The default 3 is part of the text and not read from rp, so it does not follow a change of
    // gp_matrix.
    fputs("      -M <int> select a scoring Matrix (default 3):\n"
          "               [Match,Transversion,Transition],(Gopen,Gext)\n",
          e);
    // Must come straight after the heading above, which names the columns of these lines.
    builtin_matrix_lines();
    fputs("      -C <int>[,<int>[,<int>[,<int>]]]\n"
          "               reset match/mismatch/transistion/other Costs (penalties)\n"
          "               you can also give the 16 values of matrix (ACGT order)\n",
          e);
    fputs("      -G <int>,<int> reset Gap opening/extension penalties\n", e);
    fputs("      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n", e);
    fprintf(e, "      -X <int>  Xdrop threshold score (default %ld)\n", rp.gp_xdrop);
    // Two significant digits: a threshold of 10 shows as 10, one of 100 as 1e+02.
    fprintf(e, "      -E <int>  E-value threshold (default %1.2g)\n", rp.gp_evalue);
    // The upper end 6 is the entropy in bits of 64 equally frequent trinucleotides, log2(64) = 6.
    fprintf(e,
            "      -e <real> low complexity filter :\n"
            "                minimal allowed Entropy of trinucleotide distribution\n"
            "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
            rp.gp_entropy);
    fputs(separator, e);
    fprintf(e, "      -O <int> memory limit of the number of ungapped alignments (default %ld)\n",
            rp.gp_max_ungapped);
    fprintf(e,
            "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
            "                 * use 0 to select the full first multi-fasta file\n",
            rp.gp_selected_chunk);
    fprintf(e,
            "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
            "               valid for single sequence comparison only (default %ld bp)\n",
            rp.gp_tandem);
    fputs(separator, e);
    // Only the seed limit is filled in. The sample patterns are part of the format string, so a
    // percent sign added to them would have to be doubled.
    fprintf(e,
            "      -p <str> seed Pattern(s)\n"
            "                 * use '#' for match\n"
            "                 * use '@' for match or transition\n"
            "                 * use '-' or '_' for joker\n"
            "                 * use ',' for seed separator (max: %ld seeds)\n"
            "                 - example with one seed :\n"
            "                    vesk file.fas -p  \"#@#--##--#-##@#\"\n"
            "                 - example with two complementary seeds :\n"
            "                    vesk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
            "                 - example with a \"minimally overlapping word\" (for speed only) :\n"
            "                    vesk file.fas -p \"RYNNNNNnnnNNNN\"\n",
            max_seeds);
    // Opens the quote that the loop below closes after the last seed.
    fputs("                 (default  \"", e);
    // Each seed is followed by a comma, except the last, which gets the closing quote: two seeds A
    // and B give A,B and then the quote. The quote depends on at least one seed being set.
    for (int64_t s = 0; s < rp.gp_nb_seeds; s++)
        fprintf(e, "%s%c", rp.gp_motif[s].c_str(), s + 1 == rp.gp_nb_seeds ? '"' : ',');
    fputs(")\n", e);
    fprintf(e, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
            rp.gp_hit_criterion);
    fputs(separator, e);
    fprintf(e,
            "      -t <real> Trim out over-represented seeds codes\n"
            "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
            rp.gp_trim);
    // In this format "%%" writes one percent sign, so an alpha of 5 ends in "(default 5%)".
    fprintf(e, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", rp.gp_alpha);
    fprintf(e, "      -i <int> Indel rate (%%)                  (default %ld%%)\n", rp.gp_indel);
    fprintf(e, "      -m <int> Mutation rate (%%)               (default %ld%%)\n", rp.gp_mutation);
    fputs(separator, e);
    // Minimum first, then maximum, the same order as in the <min,max> of the text.
    fprintf(e,
            "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
            "                     alignments (default <%ld,%ld>)\n",
            rp.gp_window_min, rp.gp_window_max);
    // %g drops trailing zeros, so a coefficient of 4.0 is shown as 4.
    fprintf(e,
            "      -w <real> Window size coefficient for post-processing and grouping\n"
            "                alignments (default %g)\n"
            "                NOTE : -w 0 disables post-processing\n",
            rp.gp_window_coef);
    fputs(separator, e);
    // "not capped" is fixed text; no thread setting is read here.
    fputs("      -P <int> maximal number of Parallel threads (default: not capped)\n", e);
    fputs("      -q       Quiet : no progress dots and no run report\n", e);
}

// The text has to be written before end_process is called; code that needs the text alone calls
// WriteUsageText.
void Usage()
{
    WriteUsageText();
    end_process(0);
}

// Writes to standard error, like the usage text, and then calls end_process with 0.
void PrintVersion()
{
    fprintf(stderr, "version %s\n", vesk_version);
    end_process(0);
}
