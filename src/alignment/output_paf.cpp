// PAF (-d 7): the first file's record is the query, the second's the target;
// query positions on the query's forward strand, strand '-' for a reverse
// alignment, whose cg:Z: operations run along the target's forward strand
// against the query's reverse complement (as in SAM).
#include "alignment/alignment_columns.h"
#include "alignment/standard_forms.h"

void write_paf_line(FILE* out, const MA& ma)
{
    const form_view v = form_view_of(ma);
    thread_local ma_columns c;
    collect_columns(v.base1, v.base2, ma, false, c);
    fprintf(out, "%s\t%ld\t%ld\t%ld\t%c\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t255", v.id1->c_str(), v.A, v.from1, v.to1,
            ma.reverse ? '-' : '+', v.id2->c_str(), v.B, ma.start2, ma.end2, c.identities, c.columns());
    fprintf(out, "\tNM:i:%ld\tAS:i:%ld\tZE:f:%.3g\tcg:Z:", c.mismatches + c.gap_cols, ma.score, v.evalue);
    write_cigar(out, c.ops);
    fputc('\n', out);
}
