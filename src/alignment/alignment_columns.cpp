/*
 * Turns the re-alignment walk of one MA into run-length operations, column counts and optional
 * aligned text. collect_columns empties the result, then hands sg_walk_MA a collector that writes
 * into it by reference; the walk delivers ungapped stretches through tuple and single columns
 * through column. Both go through add_op, so the operations come out merged. write_cigar and
 * first_sequence_blocks then need only that list, not the bases.
 */
#include "alignment/alignment_columns.h"

#include "alignment/display.h"
#include "alignment/realign.h"
#include "sequence/letter_code.h"

namespace {

struct column_collector {
    const uint8_t* base1;
    const uint8_t* base2;
    bool with_text;
    ma_columns& c;

    void add_op(char op, int64_t n)
    {
        // Extends the last run when the operation repeats, so a tuple and the substitution columns
        // beside it form one M run, and a gap counts as one opening however many columns it has.
        if (!c.ops.empty() && c.ops.back().op == op) {
            c.ops.back().length += n;
            return;
        }
        c.ops.push_back({n, op});
        if (op != 'M')
            c.gap_opens++;
    }

    void substitution(int64_t pos1, int64_t pos2)
    {
        const uint8_t x = base1[pos1], y = base2[pos2];
        if (display_symbol(x, y) == '|')
            c.identities++;
        else
            c.mismatches++;
        if (with_text) {
            c.text1 += alphabet[x];
            c.text2 += alphabet[y];
        }
    }

    void tuple(int64_t pos1, int64_t pos2, int64_t length)
    {
        if (length <= 0)
            return;
        add_op('M', length);
        for (int64_t k = 0; k < length; k++)
            substitution(pos1 + k, pos2 + k);
    }

    void column(int32_t code, int64_t pos1, int64_t pos2)
    {
        switch (code) {
        case col_subst_from_mt:
        case col_subst_from_in:
            add_op('M', 1);
            substitution(pos1, pos2);
            // Returns rather than breaks, to skip the gap column count below the switch.
            return;
        case col_gap1_open:
        case col_gap1_extend:
            add_op('I', 1);
            if (with_text) {
                c.text1 += alphabet[base1[pos1]];
                c.text2 += '-';
            }
            break;
        default:
            add_op('D', 1);
            if (with_text) {
                c.text1 += '-';
                c.text2 += alphabet[base2[pos2]];
            }
            break;
        }
        c.gap_cols++;
    }
};

// The re-alignment's messages name this pass, in the pattern of the other passes' names.
constexpr sg_family columns_family = {
    {"left_alignment_SG_columns_Border", "* Warning : \"left_alignment_SG_columns_Border() 1\"",
     "* Warning : \"left_alignment_SG_columns_Border() 2\"", nullptr},
    {"alignment_SG_columns_Border", "* Warning : \"alignment_SG_columns_Border() 1\"",
     "* Warning : \"alignment_SG_columns_Border() 2\"", "* Warning : \"alignment_SG_columns_Border() 3\""},
    {"right_alignment_SG_columns_Border", "* Warning : \"right_alignment_SG_columns_Border() 1\"",
     "* Warning : \"right_alignment_SG_columns_Border() 2\"",
     "* Warning : \"right_alignment_SG_columns_Border() 3\""},
};

}  // namespace

void collect_columns(const uint8_t* base1, const uint8_t* base2, const MA& ma, bool with_text, ma_columns& c)
{
    // add_op looks at the last run, so one left from an earlier MA would be extended.
    c.ops.clear();
    c.identities = c.mismatches = c.gap_cols = c.gap_opens = 0;
    c.text1.clear();
    c.text2.clear();
    column_collector collector{base1, base2, with_text, c};
    sg_walk_MA(base1, base2, &ma, columns_family, collector);
}

void write_cigar(FILE* out, const std::vector<cigar_op>& ops)
{
    for (const cigar_op& o : ops)
        fprintf(out, "%ld%c", o.length, o.op);
}

std::vector<seq_block> first_sequence_blocks(const std::vector<cigar_op>& ops, int64_t start1)
{
    std::vector<seq_block> blocks;
    int64_t p = start1;
    bool open = false;  // the last block may still grow
    for (const cigar_op& o : ops) {
        if (o.op == 'M') {
            if (open)
                blocks.back().size += o.length;
            else
                blocks.push_back({p, o.length});
            open = true;
            p += o.length;
        } else if (o.op == 'I') {
            open = false;
            p += o.length;
        }
    }
    return blocks;
}
