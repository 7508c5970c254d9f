// SAM (-d 8): the second file's records are the references (@SQ), the first
// file's records the reads. A reverse alignment holds the read's reverse
// complement (flag 16), which is how the MA stores it, so its operations
// already run along the reference's forward strand.
//
// Each read's best-scoring alignment (the first in list order among equals)
// is its primary one, with the whole record as SEQ and soft clips. Every other
// alignment of the read is supplementary (2048, hard clips, SEQ the aligned
// letters) when at most half of its read interval lies in the primary and
// supplementary ones ranked before it, and secondary (256, SEQ "*") otherwise:
// a split or rearranged read is covered once, repeats are set apart.
#include <algorithm>
#include <map>
#include <numeric>

#include "alignment/alignment_columns.h"
#include "alignment/standard_forms.h"
#include "common/run_parameters.h"
#include "common/version.h"
#include "sequence/letter_code.h"

namespace {

constexpr int32_t flag_reverse = 16, flag_secondary = 256, flag_supplementary = 2048;

// Disjoint covered intervals of one read, [start, end), by start.
struct coverage {
    std::map<int64_t, int64_t> runs;

    int64_t covered(int64_t from, int64_t to) const
    {
        int64_t n = 0;
        auto it = runs.upper_bound(from);
        if (it != runs.begin())
            --it;
        for (; it != runs.end() && it->first < to; ++it)
            n += std::max<int64_t>(0, std::min(to, it->second) - std::max(from, it->first));
        return n;
    }

    void add(int64_t from, int64_t to)
    {
        auto it = runs.upper_bound(from);
        if (it != runs.begin() && std::prev(it)->second >= from)
            --it;
        while (it != runs.end() && it->first <= to) {
            from = std::min(from, it->first);
            to = std::max(to, it->second);
            it = runs.erase(it);
        }
        runs.emplace(from, to);
    }
};

void write_letters(FILE* out, const uint8_t* codes, int64_t from, int64_t to)
{
    thread_local std::string letters;
    letters.resize(static_cast<size_t>(to - from));
    for (int64_t k = from; k < to; k++)
        letters[static_cast<size_t>(k - from)] = alphabet[codes[k]];
    fwrite(letters.data(), 1, letters.size(), out);
}

}  // namespace

void write_sam_header(FILE* out)
{
    fputs("@HD\tVN:1.6\tSO:unsorted\n", out);
    const dna_file& second = *rp.gv_second;
    for (int64_t c = 0; c < second.nbchunks; c++)
        fprintf(out, "@SQ\tSN:%s\tLN:%ld\n", second.chunkid[c].c_str(), second.chunksize[c]);
    fprintf(out, "@PG\tID:vesk\tPN:vesk\tVN:%s\n", vesk_version);
}

std::vector<int32_t> sam_flags_of(const std::vector<const MA*>& shown)
{
    std::vector<size_t> rank(shown.size());
    std::iota(rank.begin(), rank.end(), size_t{0});
    std::sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
        if (shown[a]->chunk1 != shown[b]->chunk1)
            return shown[a]->chunk1 < shown[b]->chunk1;
        if (shown[a]->score != shown[b]->score)
            return shown[a]->score > shown[b]->score;
        return a < b;
    });
    std::vector<int32_t> flags(shown.size());
    coverage read;
    for (size_t r = 0; r < rank.size(); r++) {
        const MA& ma = *shown[rank[r]];
        const bool primary = r == 0 || shown[rank[r - 1]]->chunk1 != ma.chunk1;
        if (primary)
            read.runs.clear();
        // A read's coverage mixes both strands: it is kept on the forward one.
        const int64_t A = rp.gv_first->chunksize[ma.chunk1];
        const int64_t from = ma.reverse ? A - ma.end1 : ma.start1;
        const int64_t to = ma.reverse ? A - ma.start1 : ma.end1;
        int32_t flag = ma.reverse ? flag_reverse : 0;
        if (!primary)
            flag |= 2 * read.covered(from, to) > to - from ? flag_secondary : flag_supplementary;
        if ((flag & flag_secondary) == 0)
            read.add(from, to);
        flags[rank[r]] = flag;
    }
    return flags;
}

void write_sam_line(FILE* out, const MA& ma, int32_t flag)
{
    const form_view v = form_view_of(ma);
    thread_local ma_columns c;
    collect_columns(v.base1, v.base2, ma, false, c);
    const bool primary = (flag & (flag_secondary | flag_supplementary)) == 0;
    const char clip = primary ? 'S' : 'H';
    fprintf(out, "%s\t%d\t%s\t%ld\t255\t", v.id1->c_str(), flag, v.id2->c_str(), ma.start2 + 1);
    if (ma.start1 > 0)
        fprintf(out, "%ld%c", ma.start1, clip);
    write_cigar(out, c.ops);
    if (ma.end1 < v.A)
        fprintf(out, "%ld%c", v.A - ma.end1, clip);
    fputs("\t*\t0\t0\t", out);
    if (primary)
        write_letters(out, v.base1, 0, v.A);
    else if ((flag & flag_supplementary) != 0)
        write_letters(out, v.base1, ma.start1, ma.end1);
    else
        fputc('*', out);
    fprintf(out, "\t*\tAS:i:%ld\tNM:i:%ld\tZE:f:%.3g\n", ma.score, c.mismatches + c.gap_cols, v.evalue);
}
