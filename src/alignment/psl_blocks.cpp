/*
 * Turns the left-to-right columns of a re-aligned MA into one PSL block column per call, and
 * counts masked and N letters. alignment_SG_PSL_MA() hands a cursor to sg_walk_MA(), which feeds
 * it tuple interiors and single columns; the cursor prints a block's value when a gap closes it.
 * The last block has no closing gap, so finish() must follow the walk. No blocks are kept between
 * calls, so each selector repeats the whole re-alignment.
 */
#include "alignment/psl_blocks.h"

#include <cstdio>

#include "alignment/output.h"
#include "alignment/realign.h"
#include "common/run_parameters.h"

namespace {

// The block cursor: start (q, t) and size z of the block in progress, the
// block count c. A gap run ends the block; the next substitution starts one.
struct psl_consumer {
    FILE* out;
    int selector;
    int64_t q, t, z, c;
    bool in_gap;

    void substitutions(int64_t pos1, int64_t pos2, int64_t n)
    {
        // Only the first substitution after a gap sets the start; later ones just lengthen the
        // block, so a tuple joins the re-aligned columns beside it.
        if (in_gap) {
            q = pos1;
            t = pos2;
            in_gap = false;
        }
        z += n;
    }

    void write_block_value()
    {
        // The count selector falls to default and prints nothing per block; finish() writes its
        // single total.
        switch (selector) {
        case psl_starts1:
            fprintf(out, "%ld,", q);
            break;
        case psl_starts2:
            fprintf(out, "%ld,", t);
            break;
        case psl_block_sizes:
            fprintf(out, "%ld,", z);
            break;
        default:
            break;
        }
    }

    void tuple(int64_t pos1, int64_t pos2, int64_t length)
    {
        if (length > 0)
            substitutions(pos1, pos2, length);
    }

    void column(int32_t code, int64_t pos1, int64_t pos2)
    {
        if (code == col_subst_from_mt || code == col_subst_from_in) {
            substitutions(pos1, pos2, 1);
        } else if (!in_gap) {
            // Must come before z is cleared. Ten pairs from (0, 0), two first-sequence gap
            // columns, then five pairs give sizes "10,5,", starts "0,12," and "0,10,", count 2.
            // Adjacent gaps in both sequences make one break, since in_gap is already set.
            write_block_value();
            c++;
            z = 0;
            in_gap = true;
        }
    }

    void finish()
    {
        if (selector == psl_block_count)
            fprintf(out, "%ld", c);
        else
            write_block_value();
    }
};

// The intergap's path-buffer message names alignment_SG_PSL_Border(), and the
// right flank's warnings name right_alignment_SG_PSL_Border(): the texts users know.
constexpr sg_family psl_family = {
    {"left_alignment_SG_PSL_Border",
     "* Warning : \"left_alignment_SG_PSL_Border() 1\"",
     "* Warning : \"left_alignment_SG_PSL_Border() 2\"", nullptr},
    {"alignment_SG_PSL_Border",
     "* Warning : \"alignment_SG_PSL_Border_noflush() 1\"",
     "* Warning : \"alignment_SG_PSL_Border_noflush() 2\"",
     "* Warning : \"alignment_SG_PSL_Border_noflush() 3\""},
    {"right_alignment_SG_PSL_Border_noflush",
     "* Warning : \"right_alignment_SG_PSL_Border() 1\"",
     "* Warning : \"right_alignment_SG_PSL_Border() 2\"",
     "* Warning : \"right_alignment_SG_PSL_Border() 3\""},
};

}  // namespace

void alignment_SG_PSL_MA(const uint8_t* base1, const uint8_t* base2, const MA& ma, int selector)
{
    FILE* out = output_stream();
    // The count starts at 1 because the block in progress is already included.
    psl_consumer cursor{out, selector, ma.start1, ma.start2, 0, 1, false};
    sg_walk_MA(base1, base2, &ma, psl_family, cursor);
    cursor.finish();
}

int64_t count_lowercase(const uint8_t* data, int64_t position, int64_t count)
{
    int64_t n = 0;
    for (int64_t k = 0; k < count; k++)
        n += data[position + k] > 15;
    return n;
}

int64_t count_N(const uint8_t* data, int64_t position, int64_t count)
{
    int64_t n = 0;
    // Code 22 also exceeds 15, so a masked n is counted by count_lowercase() too.
    for (int64_t k = 0; k < count; k++)
        n += data[position + k] == 6 || data[position + k] == 22;
    return n;
}
