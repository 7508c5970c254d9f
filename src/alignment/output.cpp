#include "alignment/output.h"

#include <cstdio>

#include "driver/run_parameters.h"
#include "statistics/karlin_altschul.h"

namespace {

// What every form prints of one MA: its first-file chunk length and its
// E-value and bit score over the search space of the run.
struct ma_view {
    int64_t A;  // length of the MA's first-file chunk
    int64_t len1, len2;
    double evalue, bitscore;
    char strand;  // 'f' or 'r'
};

ma_view view_of(const MA& ma)
{
    const dna_file& first = *rp.gv_first;
    ma_view v;
    v.A = first.chunksize[ma.chunk1];
    v.len1 = ma.end1 - ma.start1;
    v.len2 = ma.end2 - ma.start2;
    const int64_t m = rp.gp_selected_chunk != 0 ? v.A : first.size;
    v.evalue = evalue_of_score(m, rp.gv_second->size, ma.score, rp.gp_K, rp.gp_lambda);
    v.bitscore = bitscore_of_score(ma.score, rp.gp_K, rp.gp_lambda);
    v.strand = ma.reverse ? 'r' : 'f';
    return v;
}

void write_positions(FILE* out, const MA& ma, const ma_view& v)
{
    if (!ma.reverse)
        fprintf(out, "*(%ld-%ld)(%ld-%ld)", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "*(%ld-%ld)(%ld-%ld)", v.A - ma.start1, v.A - ma.end1 + 1, ma.start2 + 1, ma.end2);
    fprintf(out, " Ev: %g s: %ld/%ld %c\n", v.evalue, v.len1, v.len2, v.strand);
}

void write_light_table_line(FILE* out, const MA& ma, const ma_view& v)
{
    if (!ma.reverse)
        fprintf(out, "%ld\t%ld\t%ld\t%ld", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "%ld\t%ld\t%ld\t%ld", v.A - ma.end1 + 1, v.A - ma.start1, ma.start2 + 1, ma.end2);
    fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", v.len1, v.len2, v.strand, v.bitscore, v.evalue);
}

void write_header(FILE* out)
{
    switch (rp.gp_display) {
    case 2:
        fprintf(out, "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, "
                     "q. start, q. end, s. start, s. end, e-value, bit score\n");
        break;
    case 3:
        fputs("# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n", out);
        break;
    case 4:
        fprintf(out, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
        break;
    default:
        break;
    }
}

}  // namespace

void display_list_MA(MA* list)
{
    FILE* out = rp.gp_output != nullptr ? rp.gp_output : stdout;
    write_header(out);
    if (rp.gp_max_ungapped < 1)
        return;
    int64_t written = 0;
    for (const MA* ma = list; ma != nullptr && written < rp.gp_max_ungapped; ma = ma->next, written++) {
        const ma_view v = view_of(*ma);
        switch (rp.gp_display) {
        case 0:
        case 1:
            write_positions(out, *ma, v);
            break;
        case 3:
            write_light_table_line(out, *ma, v);
            break;
        default:
            break;
        }
    }
}
