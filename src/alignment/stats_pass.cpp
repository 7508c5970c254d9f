/*
 * Turns the columns of an alignment into counts and a score. The re-alignment walk calls
 * stats_counter for each tuple or column, and the counter adds to the MA and to the feature's
 * trinucleotide tables. alignment_SG_stats_MA uses one counter for the whole MA, so gap runs
 * continue across its segments. The segment functions build a counter per call and carry over only
 * the three trinucleotide codes, which they take by reference. Nothing here clears the totals
 * except reset_alignment_stats, which has to come before the first count.
 */
#include "alignment/stats_pass.h"

#include <algorithm>
#include <bit>

#include "common/run_parameters.h"

namespace {

constexpr uint8_t letter_N = 6;  // N and n, folded

inline uint8_t folded(uint8_t letter)
{
    // Bit 16 marks lower case and is dropped here, so 19 folds to 3.
    const uint8_t f = letter & 15;
    return f == 7 ? 3 : f;  // U counts as T
}

// The consumer of the re-alignment walk.
struct stats_counter {
    const uint8_t* b1;
    const uint8_t* b2;
    trinuc_code& c1;
    trinuc_code& c2;
    trinuc_code& cm;
    MA* ma;
    feature* f;
    // An opening has been counted for the gap run in progress. A run can
    // continue across two re-aligned segments (through a tuple trimmed to
    // nothing, as a join may leave): it still counts one opening, as the
    // alignment text shows one run.
    bool run_opened = false;
    // The column before was a gap column: a run of L gap columns, of either
    // kind and across segments as the text shows it, costs open + (L - 1) x
    // extend.
    bool in_gap_run = false;

    void substitution(int64_t p1, int64_t p2)
    {
        run_opened = false;
        in_gap_run = false;
        const uint8_t x = b1[p1], y = b2[p2];
        const uint8_t fx = folded(x), fy = folded(y);
        ma->column_score += rp.substitution_table[x][y];
        // N is tested first, so N against N goes to psl_n_count and not to the matches, yet it
        // still takes the identity branch below. N against another letter likewise also counts in
        // the frame and transversion or transition totals.
        if (fx == letter_N || fy == letter_N)
            ma->psl_n_count++;
        else if (fx != fy)
            ma->psl_mismatches++;
        else if (x >= 16)
            ma->psl_rep_matches++;
        else
            ma->psl_matches++;
        if (fx == fy) {
            cm = trinuc_update(cm, x);
            if (trinuc_valid(cm))
                f->tri_counts_match[cm]++;
        } else {
            ma->mut_frame1[p1 % 3]++;
            ma->mut_frame2[p2 % 3]++;
            cm = trinuc_reset;
            // Folded codes 1 and 3 differ by 2, a transition; 0 and 3 differ by 3, a transversion.
            if ((fx ^ fy) == 2)
                ma->transitions++;
            else
                ma->transversions++;
        }
        // Unlike cm, the codes c1 and c2 are not reset by mismatches or gaps, so their
        // trinucleotides can join letters from both sides of a gap.
        c1 = trinuc_update(c1, x);
        if (trinuc_valid(c1))
            f->tri_counts1[c1]++;
        c2 = trinuc_update(c2, y);
        if (trinuc_valid(c2))
            f->tri_counts2[c2]++;
        // AAA (0) is never counted in the joint table.
        if (c1 - 1 < 63u && c2 - 1 < 63u) {
            // The unsigned test admits exactly 1..63 on both sides: 0 wraps to the largest value,
            // and a code with guard bits left is far above 63.
            f->tri_joint[c1][c2]++;
            // Bit c2 of mark c1 records that this cell was touched. The reset relies on it, so a
            // cell written without its mark would keep its count into the next MA.
            f->tri_joint[tri_joint_marks][c1] |= static_cast<int64_t>(uint64_t{1} << c2);
        }
    }

    void tuple(int64_t p1, int64_t p2, int64_t length)
    {
        // A length of 0 makes no call, which leaves the gap flags as they were and lets a run go
        // on past an empty tuple.
        for (int64_t k = 0; k < length; k++)
            substitution(p1 + k, p2 + k);
    }

    void column(int32_t code, int64_t p1, int64_t p2)
    {
        switch (code) {
        case col_subst_from_mt:
        case col_subst_from_in:
            substitution(p1, p2);
            return;
        case col_gap1_open:
            // The opening belongs to the side that starts the run. Two gap1 columns followed
            // directly by one gap2 column give gap_opens1 = 1, gap_opens2 = 0 and gap_cols = 3.
            ma->gap_opens1 += run_opened ? 0 : 1;
            run_opened = true;
            [[fallthrough]];
        case col_gap1_extend:
            ma->gap_cols1++;
            break;
        case col_gap2_open:
            ma->gap_opens2 += run_opened ? 0 : 1;
            run_opened = true;
            [[fallthrough]];
        case col_gap2_extend:
            ma->gap_cols2++;
            break;
        default:
            return;
        }
        ma->gap_cols++;
        // The flag, not the column code, sets the price, so an open code inside a run is charged
        // as an extension.
        ma->column_score += in_gap_run ? rp.gp_gap_extend : rp.gp_gap_open;
        in_gap_run = true;
        // Identity trinucleotides need three identical columns in a row, with no gap between them.
        cm = trinuc_reset;
    }
};

}  // namespace

void reset_alignment_stats(MA* ma, feature* f)
{
    for (int k = 0; k < 3; k++)
        ma->mut_frame1[k] = ma->mut_frame2[k] = 0;
    ma->transitions = ma->transversions = 0;
    ma->gap_cols = ma->gap_cols1 = ma->gap_cols2 = 0;
    ma->gap_opens1 = ma->gap_opens2 = 0;
    ma->column_score = 0;
    ma->psl_matches = ma->psl_rep_matches = ma->psl_mismatches = ma->psl_n_count = 0;
    std::fill(std::begin(f->tri_counts1), std::end(f->tri_counts1), 0);
    std::fill(std::begin(f->tri_counts2), std::end(f->tri_counts2), 0);
    std::fill(std::begin(f->tri_counts_match), std::end(f->tri_counts_match), 0);
    int64_t* marks = f->tri_joint[tri_joint_marks];
    for (int r = 0; r < 64; r++) {
        // Visits the set bits only, since m &= m - 1 drops the lowest one: a mark of binary 1010
        // in row r clears cells 1 and 3. This spares a sweep of all 64 x 64 cells.
        for (uint64_t m = static_cast<uint64_t>(marks[r]); m != 0; m &= m - 1)
            f->tri_joint[r][std::countr_zero(m)] = 0;
        marks[r] = 0;
    }
}

void alignment_SG_stats_MA(const uint8_t* b1, const uint8_t* b2, MA* ma, feature* f)
{
    trinuc_code c1 = trinuc_reset, c2 = trinuc_reset, cm = trinuc_reset;
    stats_counter counter{b1, b2, c1, c2, cm, ma, f};
    sg_walk_MA(b1, b2, ma, stats_family, counter);
}

void alignment_SG_stats_tuple(const uint8_t* b1, int64_t p1, const uint8_t* b2, int64_t p2, int64_t length,
                              trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma, feature* f)
{
    // The new counter starts with both gap flags false, so a run does not continue from an earlier
    // call.
    stats_counter counter{b1, b2, c1, c2, cm, ma, f};
    counter.tuple(p1, p2, length);
}

void left_alignment_SG_stats_Border(const uint8_t* b1, int64_t a1, int64_t L1, const uint8_t* b2, int64_t a2,
                                    int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma,
                                    feature* f)
{
    stats_counter counter{b1, b2, c1, c2, cm, ma, f};
    sg_left_flank(b1, a1, L1, b2, a2, L2, stats_family.left_flank, counter);
}

void alignment_SG_stats_Border(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2,
                               int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma, feature* f)
{
    stats_counter counter{b1, b2, c1, c2, cm, ma, f};
    sg_intergap(b1, p1, L1, b2, p2, L2, stats_family.intergap, counter);
}

void right_alignment_SG_stats_Border(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2,
                                     int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma,
                                     feature* f)
{
    stats_counter counter{b1, b2, c1, c2, cm, ma, f};
    // The codes are references, so the caller finds them as the flank's last column left them.
    sg_right_flank(b1, p1, L1, b2, p2, L2, stats_family.right_flank, counter);
}
