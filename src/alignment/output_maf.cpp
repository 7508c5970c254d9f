// MAF (-d 6): one block per alignment, the second file's record first on its
// forward strand, the first file's record after it on the alignment's strand:
// a reverse alignment lies on the reverse complement of the first file's
// record, so its line has strand '-' and its start counts from the end of the
// record (MAF's rule for '-' lines). Text letters keep their case. The block
// line holds the score alone: MAF readers refuse other keys there (an E=).
#include <algorithm>
#include <string>

#include "alignment/alignment_columns.h"
#include "alignment/standard_forms.h"
#include "common/version.h"

namespace {

int number_width(int64_t v)
{
    return snprintf(nullptr, 0, "%ld", v);
}

}  // namespace

void write_maf_header(FILE* out)
{
    fprintf(out, "##maf version=1 scoring=vesk\n# vesk %s\n\n", vesk_version);
}

void write_maf_block(FILE* out, const MA& ma)
{
    const form_view v = form_view_of(ma);
    thread_local ma_columns c;
    collect_columns(v.base1, v.base2, ma, true, c);
    // Fields are padded so that both texts start in one column.
    const int name = static_cast<int>(std::max(v.id1->size(), v.id2->size()));
    const int start = std::max(number_width(ma.start1), number_width(ma.start2));
    const int size = std::max(number_width(ma.end1 - ma.start1), number_width(ma.end2 - ma.start2));
    const int source = std::max(number_width(v.A), number_width(v.B));
    fprintf(out, "a score=%ld\n", ma.score);
    fprintf(out, "s %-*s %*ld %*ld + %*ld %s\n", name, v.id2->c_str(), start, ma.start2, size, ma.end2 - ma.start2,
            source, v.B, c.text2.c_str());
    fprintf(out, "s %-*s %*ld %*ld %c %*ld %s\n\n", name, v.id1->c_str(), start, ma.start1, size,
            ma.end1 - ma.start1, ma.reverse ? '-' : '+', source, v.A, c.text1.c_str());
}
