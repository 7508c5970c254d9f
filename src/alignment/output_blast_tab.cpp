// BLAST tabular with comment lines (-d 9), laid out as BLAST+ writes its
// -outfmt 7: per query (first-file record, in file order, also those without
// a row) a comment block, then its rows, grouped by subject (second-file
// record) in the order of their first row in the list, each subject's rows in
// list order. Without the '#' lines it is the -outfmt 6 table. Positions are
// 1-based, ends included; a reverse alignment has the query ascending and the
// subject descending. Numbers take BLAST+'s forms. Readers find the program
// and version in the first comment line by the word BLAST in it, and the end
// of the last query by the "# BLAST processed" line.
#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "alignment/alignment_columns.h"
#include "alignment/standard_forms.h"
#include "common/run_parameters.h"
#include "common/version.h"

// E-values: "0.0" below 1e-180, then two decimals of the mantissa below
// 0.0009, and fixed decimals fewer as the value grows.
void write_blast_evalue(FILE* out, double e)
{
    if (e < 1e-180)
        fputs("0.0", out);
    else if (e < 0.0009)
        fprintf(out, "%.2e", e);
    else if (e < 0.1)
        fprintf(out, "%.3f", e);
    else if (e < 1.0)
        fprintf(out, "%.2f", e);
    else if (e < 10.0)
        fprintf(out, "%.1f", e);
    else
        fprintf(out, "%.0f", e);
}

void write_blast_bitscore(FILE* out, double b)
{
    if (b > 99999.0)
        fprintf(out, "%.3e", b);
    else if (b > 99.9)
        fprintf(out, "%.0f", b);
    else
        fprintf(out, "%.1f", b);
}

void order_for_blast(std::vector<const MA*>& shown, std::vector<int64_t>& hits)
{
    // The rank of a (query, subject) pair: the list position of its first row.
    std::map<std::pair<int64_t, int64_t>, size_t> first_row;
    for (size_t k = 0; k < shown.size(); k++)
        first_row.emplace(std::make_pair(shown[k]->chunk1, shown[k]->chunk2), k);
    std::vector<size_t> order(shown.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto key = [&](size_t k) {
        return std::make_tuple(shown[k]->chunk1, first_row[{shown[k]->chunk1, shown[k]->chunk2}], k);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<const MA*> grouped(shown.size());
    for (size_t k = 0; k < order.size(); k++)
        grouped[k] = shown[order[k]];
    shown.swap(grouped);
    hits.assign(static_cast<size_t>(rp.gv_first->nbchunks), 0);
    for (const MA* ma : shown)
        hits[static_cast<size_t>(ma->chunk1)]++;
}

void write_blast_query_blocks(FILE* out, int64_t from, int64_t to, const std::vector<int64_t>& hits)
{
    for (int64_t q = from; q < to; q++) {
        fprintf(out, "# vesk %s (BLAST tabular)\n# Query: %s\n# Database: %s\n", vesk_version, rp.gv_first->chunkid[q].c_str(),
                rp.gv_second->filename.c_str());
        const int64_t n = hits[static_cast<size_t>(q)];
        if (n > 0)
            fputs("# Fields: query acc.ver, subject acc.ver, % identity, alignment length, mismatches, gap opens, "
                  "q. start, q. end, s. start, s. end, evalue, bit score\n",
                  out);
        fprintf(out, "# %ld hits found\n", n);
    }
}

void write_blast_row(FILE* out, const MA& ma)
{
    const form_view v = form_view_of(ma);
    thread_local ma_columns c;
    collect_columns(v.base1, v.base2, ma, false, c);
    const int64_t columns = c.columns();
    fprintf(out, "%s\t%s\t%.3f\t%ld\t%ld\t%ld\t", v.id1->c_str(), v.id2->c_str(),
            100.0 * static_cast<double>(c.identities) / static_cast<double>(columns), columns, c.mismatches,
            c.gap_opens);
    if (!ma.reverse)
        fprintf(out, "%ld\t%ld\t%ld\t%ld\t", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "%ld\t%ld\t%ld\t%ld\t", v.from1 + 1, v.to1, ma.end2, ma.start2 + 1);
    write_blast_evalue(out, v.evalue);
    fputc('\t', out);
    write_blast_bitscore(out, v.bitscore);
    fputc('\n', out);
}

void write_blast_footer(FILE* out)
{
    int64_t from, end;
    query_records(from, end);
    fprintf(out, "# BLAST processed %ld queries\n", end - from);
}
