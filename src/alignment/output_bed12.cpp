// BED12 (-d 10): one line per alignment on the first file's record, strand in
// column 6, the aligned blocks of the record in columns 10 to 12. The name is
// the second file's record and its aligned part as a region, id:start-end
// (1-based, ends included); the score is the identity in tenths of a percent.
#include <algorithm>

#include "alignment/alignment_columns.h"
#include "alignment/standard_forms.h"

void write_bed12_line(FILE* out, const MA& ma)
{
    const form_view v = form_view_of(ma);
    thread_local ma_columns c;
    collect_columns(v.base1, v.base2, ma, false, c);
    std::vector<seq_block> blocks = first_sequence_blocks(c.ops, ma.start1);
    // Blocks of a reverse alignment lie on the record's reverse complement.
    if (ma.reverse) {
        for (seq_block& b : blocks)
            b.start = v.A - b.start - b.size;
        std::reverse(blocks.begin(), blocks.end());
    }
    const int64_t columns = c.columns();
    const int64_t score = columns > 0 ? (c.identities * 1000 + columns / 2) / columns : 0;
    fprintf(out, "%s\t%ld\t%ld\t%s:%ld-%ld\t%ld\t%c\t%ld\t%ld\t0\t%zu\t", v.id1->c_str(), v.from1, v.to1,
            v.id2->c_str(), ma.start2 + 1, ma.end2, score, ma.reverse ? '-' : '+', v.from1, v.to1, blocks.size());
    for (size_t k = 0; k < blocks.size(); k++)
        fprintf(out, k == 0 ? "%ld" : ",%ld", blocks[k].size);
    fputc('\t', out);
    for (size_t k = 0; k < blocks.size(); k++)
        fprintf(out, k == 0 ? "%ld" : ",%ld", blocks[k].start - v.from1);
    fputc('\n', out);
}
