/*
 * Sends the alignment list to the writer of the form chosen by rp.gp_display, and gathers in one
 * view what a form needs about an MA. prepare_standard_form must run first, because for forms 8
 * and 9 it fills the facts, and for 9 the order, that later calls index by position. After it come
 * the header, one write per index k, and the footer.
 */
#include "alignment/standard_forms.h"

#include "alignment/alignment_score.h"
#include "common/run_parameters.h"

form_view form_view_of(const MA& ma)
{
    const dna_file& first = *rp.gv_first;
    const dna_file& second = *rp.gv_second;
    form_view v;
    v.id1 = &first.chunkid[ma.chunk1];
    v.id2 = &second.chunkid[ma.chunk2];
    v.A = first.chunksize[ma.chunk1];
    v.B = second.chunksize[ma.chunk2];
    // The reverse strand counts from the record's other end, so both ends swap: with A = 100, a
    // reverse [10, 30) becomes [70, 90).
    v.from1 = ma.reverse ? v.A - ma.end1 : ma.start1;
    v.to1 = ma.reverse ? v.A - ma.start1 : ma.end1;
    v.evalue = alignment_evalue(ma);
    v.bitscore = alignment_bitscore(ma);
    // The same chunkstart serves both buffers, so data_rev must hold each record at its forward
    // offset.
    const uint8_t* data1 = ma.reverse ? rp.data_rev.data() : first.data.data();
    v.base1 = data1 + first.chunkstart[ma.chunk1];
    v.base2 = second.data.data() + second.chunkstart[ma.chunk2];
    return v;
}

void query_records(int64_t& first, int64_t& end)
{
    // The selection counts from 1 and 0 selects all: 3 gives [2, 3).
    first = rp.gp_selected_chunk != 0 ? rp.gp_selected_chunk - 1 : 0;
    end = rp.gp_selected_chunk != 0 ? rp.gp_selected_chunk : rp.gv_first->nbchunks;
}

void prepare_standard_form(std::vector<const MA*>& shown, standard_list& facts)
{
    if (rp.gp_display == 8)
        facts.sam_flags = sam_flags_of(shown);
    else if (rp.gp_display == 9)
        order_for_blast(shown, facts.hits);
}

void write_standard_header(FILE* out)
{
    if (rp.gp_display == 6)
        write_maf_header(out);
    else if (rp.gp_display == 8)
        write_sam_header(out);
}

void write_standard_ma(FILE* out, const std::vector<const MA*>& shown, size_t k, const standard_list& facts)
{
    const MA& ma = *shown[k];
    switch (rp.gp_display) {
    case 6:
        write_maf_block(out, ma);
        break;
    case 7:
        write_paf_line(out, ma);
        break;
    case 8:
        write_sam_line(out, ma, facts.sam_flags[k]);
        break;
    case 9:
        // Each query's comment block comes before its first row, after those
        // of the queries without rows since the one before.
        if (k == 0 || shown[k - 1]->chunk1 != ma.chunk1) {
            int64_t from, end;
            query_records(from, end);
            // With rows for records 2 and then 5, the blocks of 3, 4 and 5 are written here. Only
            // the list is consulted, not earlier output.
            if (k > 0)
                from = shown[k - 1]->chunk1 + 1;
            write_blast_query_blocks(out, from, ma.chunk1 + 1, facts.hits);
        }
        write_blast_row(out, ma);
        break;
    case 10:
        write_bed12_line(out, ma);
        break;
    default:
        break;
    }
}

void write_standard_footer(FILE* out, const std::vector<const MA*>& shown, const standard_list& facts)
{
    if (rp.gp_display != 9)
        return;
    int64_t from, end;
    query_records(from, end);
    // Records after the last row still get their blocks; with an empty list that is the whole
    // query range.
    if (!shown.empty())
        from = shown.back()->chunk1 + 1;
    write_blast_query_blocks(out, from, end, facts.hits);
    write_blast_footer(out);
}
