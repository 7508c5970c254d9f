#include "alignment/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/alignment_score.h"
#include "alignment/display.h"
#include "alignment/psl_blocks.h"
#include "alignment/standard_forms.h"
#include "common/cpu_features.h"
#include "common/messages.h"
#include "common/thread_pool.h"
#include "common/run_parameters.h"
#include "statistics/karlin_altschul.h"

namespace {

// What the forms print of one MA besides its own fields.
struct ma_view {
    int64_t A;  // length of the MA's first-file chunk
    int64_t len1, len2;
    double evalue, bitscore;
    int64_t mismatches;
    int64_t columns;
    double identity;
    char strand;  // 'f' or 'r'
    // The MA's first-file chunk on its strand and its second-file chunk.
    const uint8_t* base1;
    const uint8_t* base2;
};

ma_view view_of(const MA& ma)
{
    const dna_file& first = *rp.gv_first;
    const dna_file& second = *rp.gv_second;
    ma_view v;
    v.A = first.chunksize[ma.chunk1];
    v.len1 = ma.end1 - ma.start1;
    v.len2 = ma.end2 - ma.start2;
    v.evalue = alignment_evalue(ma);
    v.bitscore = alignment_bitscore(ma);
    v.mismatches = ma.transitions + ma.transversions;
    const int64_t twice_columns = v.len1 + v.len2 + ma.gap_cols;
    v.columns = twice_columns / 2;
    v.identity = 100.0 - static_cast<double>(v.mismatches + ma.gap_cols) * 2.0 /
                             static_cast<double>(twice_columns) * 100.0;
    v.strand = ma.reverse ? 'r' : 'f';
    const uint8_t* data1 = ma.reverse ? rp.data_rev.data() : first.data.data();
    v.base1 = data1 + first.chunkstart[ma.chunk1];
    v.base2 = second.data.data() + second.chunkstart[ma.chunk2];
    return v;
}

const char* name1(const MA& ma)
{
    return rp.gv_first->chunkname[ma.chunk1].c_str();
}

const char* name2(const MA& ma)
{
    return rp.gv_second->chunkname[ma.chunk2].c_str();
}

// Forms 0 and 1: 1-based, ends included; a reverse MA's first pair runs downward.
void write_positions(FILE* out, const MA& ma, const ma_view& v)
{
    if (!ma.reverse)
        fprintf(out, "*(%ld-%ld)(%ld-%ld)", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "*(%ld-%ld)(%ld-%ld)", v.A - ma.start1, v.A - ma.end1 + 1, ma.start2 + 1, ma.end2);
    fprintf(out, " Ev: %g s: %ld/%ld %c\n", v.evalue, v.len1, v.len2, v.strand);
}

void write_statistics_and_text(FILE* out, const MA& ma, const ma_view& v)
{
    fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", name1(ma), v.A, name2(ma),
            rp.gv_second->chunksize[ma.chunk2]);
    fprintf(out, "* score = %ld : bitscore = %.2f\n", ma.score, static_cast<double>(static_cast<float>(v.bitscore)));
    const float triplet = static_cast<float>(
        triplet_mutation_probability(ma.mut_frame1[0], ma.mut_frame1[1], ma.mut_frame1[2]));
    fprintf(out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
            ma.mut_frame1[0], ma.mut_frame1[1], ma.mut_frame1[2], static_cast<double>(triplet), ma.transitions,
            ma.transversions, static_cast<double>(ma.entropy));
    display_alignment_SG_MA(v.base1, v.base2, ma);
}

// Form 2, BLAST-like: 1-based, ends included; a reverse MA has the query
// ascending and the subject descending.
void write_blast_line(FILE* out, const MA& ma, const ma_view& v)
{
    fprintf(out, "%s\t%s\t", name1(ma), name2(ma));
    fprintf(out, "%3.2f\t", v.identity);
    fprintf(out, "%ld\t", v.columns);
    fprintf(out, "%ld\t%ld\t", v.mismatches, ma.gap_opens1 + ma.gap_opens2);
    if (!ma.reverse)
        fprintf(out, "%ld\t%ld\t%ld\t%ld\t", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "%ld\t%ld\t%ld\t%ld\t", v.A - ma.end1 + 1, v.A - ma.start1, ma.end2, ma.start2 + 1);
    fprintf(out, "%.2g\t%.3g\n", v.evalue, v.bitscore);
}

// Form 3, light table: 1-based, ends included, both pairs ascending.
void write_light_table_line(FILE* out, const MA& ma, const ma_view& v)
{
    if (!ma.reverse)
        fprintf(out, "%ld\t%ld\t%ld\t%ld", ma.start1 + 1, ma.end1, ma.start2 + 1, ma.end2);
    else
        fprintf(out, "%ld\t%ld\t%ld\t%ld", v.A - ma.end1 + 1, v.A - ma.start1, ma.start2 + 1, ma.end2);
    fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", v.len1, v.len2, v.strand, v.bitscore, v.evalue);
}

// Forms 4 and 5: 0-based, end excluded, on the forward strand of the first file.
void write_track_line(FILE* out, const MA& ma)
{
    fprintf(out, "track name=\"%s\" description=\"%s\"\n", name1(ma), "empty");
}

void write_bed_line(FILE* out, const MA& ma, const ma_view& v)
{
    fprintf(out, "%s\t", name1(ma));
    if (!ma.reverse)
        fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", ma.start1, ma.end1, '+', ma.start2, ma.end2);
    else
        fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", v.A - ma.end1, v.A - ma.start1, '-', ma.start2, ma.end2);
    fprintf(out, "%.3g\t%.2g\t", v.bitscore, v.evalue);
    fprintf(out, "%3.2f\n", v.identity);
}

void write_psl_line(FILE* out, const MA& ma, const ma_view& v)
{
    // matches, misMatches, repMatches and nCount partition the substitution
    // columns, so they add up to the block sizes.
    fprintf(out, "%ld\t%ld\t%ld\t%ld\t", ma.psl_matches, ma.psl_mismatches, ma.psl_rep_matches, ma.psl_n_count);
    fprintf(out, "%ld\t%ld\t", ma.gap_opens1, ma.gap_cols1);
    fprintf(out, "%ld\t%ld\t", ma.gap_opens2, ma.gap_cols2);
    fprintf(out, "%c\t", ma.reverse ? '-' : '+');
    if (!ma.reverse)
        fprintf(out, "%s\t%ld\t%ld\t%ld\t", name1(ma), v.A, ma.start1, ma.end1);
    else
        fprintf(out, "%s\t%ld\t%ld\t%ld\t", name1(ma), v.A, v.A - ma.end1, v.A - ma.start1);
    fprintf(out, "%s\t%ld\t%ld\t%ld\t", name2(ma), rp.gv_second->chunksize[ma.chunk2], ma.start2, ma.end2);
    alignment_SG_PSL_MA(v.base1, v.base2, ma, psl_block_count);
    fputc('\t', out);
    alignment_SG_PSL_MA(v.base1, v.base2, ma, psl_block_sizes);
    fputc('\t', out);
    alignment_SG_PSL_MA(v.base1, v.base2, ma, psl_starts1);
    fputc('\t', out);
    alignment_SG_PSL_MA(v.base1, v.base2, ma, psl_starts2);
    fputc('\n', out);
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
        write_standard_header(out);
        break;
    }
}

// Per-list facts of the standard forms, prepared before the parts are formatted.
standard_list standard_facts;

void write_ma(FILE* out, const std::vector<const MA*>& list, size_t k)
{
    if (rp.gp_display >= first_standard_form) {
        write_standard_ma(out, list, k, standard_facts);
        return;
    }
    const MA& ma = *list[k];
    const MA* previous = k > 0 ? list[k - 1] : nullptr;
    const ma_view v = view_of(ma);
    const bool new_chunk1 = previous == nullptr || previous->chunk1 != ma.chunk1;
    switch (rp.gp_display) {
    case 0:
        write_positions(out, ma, v);
        break;
    case 1:
        write_positions(out, ma, v);
        write_statistics_and_text(out, ma, v);
        break;
    case 2:
        write_blast_line(out, ma, v);
        break;
    case 3:
        write_light_table_line(out, ma, v);
        break;
    case 4:
        if (new_chunk1)
            write_track_line(out, ma);
        write_bed_line(out, ma, v);
        break;
    case 5:
        if (new_chunk1)
            write_track_line(out, ma);
        write_psl_line(out, ma, v);
        break;
    default:
        break;
    }
}

thread_local FILE* part_stream = nullptr;

// Alignments of one formatting part, and about the text of one part: the
// text of the parts in flight stays in memory until it is written.
constexpr size_t part_alignments = 1024;
constexpr int64_t part_bytes = int64_t{1} << 20;
constexpr int64_t max_format_threads = 8;

// About the bytes of an alignment's text: a line or two, and with -d 1 six
// lines of 81 for every 80 columns. The best alignments come first and are
// the longest: parts by text rather than by count keep the threads even.
int64_t text_bytes(const MA& ma)
{
    if (rp.gp_display != 1)
        return 128;
    return 256 + 6 * std::max(ma.end1 - ma.start1, ma.end2 - ma.start2);
}

struct format_part {
    const std::vector<const MA*>* list;
    size_t from, to;
    std::string text;
};

// A part's stream appends to its text. A text that cannot grow ends the run:
// the stream would drop what it cannot hold without a trace.
ssize_t append_to_part(void* cookie, const char* bytes, size_t size)
{
    try {
        static_cast<format_part*>(cookie)->text.append(bytes, size);
    } catch (const std::exception&) {
        allocation_failed("output buffer", "display_list_MA");
    }
    return static_cast<ssize_t>(size);
}

void format(format_part& part)
{
    FILE* stream = fopencookie(&part, "w", cookie_io_functions_t{nullptr, append_to_part, nullptr, nullptr});
    if (stream == nullptr)
        allocation_failed("output buffer", "display_list_MA");
    part_stream = stream;
    const auto& list = *part.list;
    for (size_t k = part.from; k < part.to; ++k)
        write_ma(stream, list, k);
    part_stream = nullptr;
    if (ferror(stream) || fclose(stream) != 0)
        allocation_failed("output buffer", "display_list_MA");
}

// A part in flight: queued for the workers, or run here by the writer.
struct format_task : pool_task {
    format_part part;
    bool run_here = false;
};

void run_format_task(pool_task* task)
{
    format(static_cast<format_task*>(task)->part);
}

// The alignments of `list` in order, formatted in parts by whichever thread
// comes to a part first and written as soon as the parts before it are. A
// window of parts is kept in flight, so that one slow part holds up only the
// writing, never the threads, and the text in memory stays within the window.
void write_in_parts(FILE* out, const std::vector<const MA*>& list, int64_t threads)
{
    const size_t window = static_cast<size_t>(4 * threads);
    std::vector<format_task> slots(window);
    size_t next = 0, head = 0, in_flight = 0;
    while (next < list.size() || in_flight > 0) {
        for (; in_flight < window && next < list.size(); ++in_flight) {
            format_task& t = slots[(head + in_flight) % window];
            size_t to = next;
            for (int64_t bytes = 0; to < list.size() && to - next < part_alignments && bytes < part_bytes; ++to)
                bytes += text_bytes(*list[to]);
            t.part = format_part{&list, next, to, {}};
            t.run = run_format_task;
            t.run_here = false;
            pool_submit(&t);
            next = to;
        }
        format_task& oldest = slots[head];
        if (!oldest.run_here && pool_claim(&oldest)) {
            oldest.run_here = true;
            format(oldest.part);
        } else if (!oldest.run_here && !pool_done(&oldest)) {
            // A worker has the oldest part: take a later one meanwhile.
            bool helped = false;
            for (size_t k = 1; k < in_flight && !helped; ++k) {
                format_task& t = slots[(head + k) % window];
                if (!t.run_here && pool_claim(&t)) {
                    t.run_here = helped = true;
                    format(t.part);
                }
            }
            if (helped)
                continue;
            pool_wait(&oldest);
        }
        if (fwrite(oldest.part.text.data(), 1, oldest.part.text.size(), out) != oldest.part.text.size())
            output_write_failed();
        std::string().swap(oldest.part.text);
        head = (head + 1) % window;
        --in_flight;
    }
}

}  // namespace

void output_write_failed()
{
    char text[160];
    snprintf(text, sizeof text, "* Error : \"the alignments could not all be written to the output (%s)\"",
             strerror(errno));
    fatal_message(text);
}

FILE* output_stream()
{
    if (part_stream != nullptr)
        return part_stream;
    return rp.gp_output != nullptr ? rp.gp_output : stdout;
}

void display_list_MA(MA* list)
{
    FILE* out = rp.gp_output != nullptr ? rp.gp_output : stdout;
    write_header(out);
    std::vector<const MA*> shown;
    const MA* ma = list;
    for (; ma != nullptr && static_cast<int64_t>(shown.size()) < rp.gp_max_ungapped; ma = ma->next)
        shown.push_back(ma);
    if (rp.gp_display >= first_standard_form)
        prepare_standard_form(shown, standard_facts);
    const int64_t threads = std::min(available_processors(), max_format_threads);
    int64_t bytes = 0;
    for (const MA* m : shown)
        bytes += text_bytes(*m);
    if (threads > 1 && (shown.size() > part_alignments || bytes > part_bytes)) {
        write_in_parts(out, shown, threads);
    } else {
        for (size_t k = 0; k < shown.size(); ++k) {
            write_ma(out, shown, k);
            // A full disk ends the run now rather than after the whole list.
            if (ferror(out))
                output_write_failed();
        }
    }
    if (rp.gp_display >= first_standard_form)
        write_standard_footer(out, shown, standard_facts);
    // A result cut by -O says so: the list is complete in memory, the output is not.
    int64_t left_out = 0;
    for (; ma != nullptr; ma = ma->next)
        left_out++;
    if (left_out > 0) {
        fflush(out);
        char text[128];
        snprintf(text, sizeof text, "* Warning : \"-O limit reached => %ld alignment%s not written\"", left_out,
                 left_out == 1 ? "" : "s");
        write_warning(text);
    }
}
