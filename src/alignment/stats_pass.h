// The statistics pass: walks every column of one MA (re-aligned as in
// realign.h) and counts, into the MA, mismatches by codon position,
// transitions, transversions, gap columns and gap openings on each side, the
// score of the columns and their PSL partition (records.h), and,
// into the strand's feature, four trinucleotide tables (first-sequence,
// second-sequence and identity trinucleotides of substitution columns, and
// their pairs). Counts add up: the caller clears them first
// (reset_alignment_stats). Each strand worker runs it on its own MAs and
// feature; nothing is shared.
//
// Letters fold to 0..15 (lower case as upper case) with U taken as T; two
// letters are identical when their folded codes are equal, and a mismatch is a
// transition when the folded codes differ by exclusive-or 2.
#pragma once

#include <cstdint>

#include "alignment/realign.h"
#include "common/records.h"
#include "seeds/feature.h"
#include "sequence/letter_code.h"

// A rolling trinucleotide code: bits 0-5 hold the last three letters (2 bits
// each, the oldest highest), bits 26-31 a guard that three updates clear.
using trinuc_code = uint32_t;
inline constexpr trinuc_code trinuc_reset = 0xFC000000u;
inline constexpr trinuc_code trinuc_keep = 0xFC00003Fu;

inline trinuc_code trinuc_update(trinuc_code code, uint8_t letter)
{
    return ((code << 2) | nucleotide_code[letter]) & trinuc_keep;
}
// Valid once three letters have entered since the last reset: 0..63.
inline bool trinuc_valid(trinuc_code code)
{
    return code == (code & 63u);
}

// The members of the statistics family (no path buffer for the left flank).
inline constexpr sg_family stats_family = {
    {nullptr, "* Warning : \"left_alignment_SG_stats_Border() 1\"",
     "* Warning : \"left_alignment_SG_stats_Border() 2\"", nullptr},
    {"alignment_SG_stats_Border", "* Warning : \"alignment_SG_stats_Border() 1\"",
     "* Warning : \"alignment_SG_stats_Border() 2\"", "* Warning : \"alignment_SG_stats_Border() 3\""},
    {"right_alignment_SG_stats_Border", "* Warning : \"right_alignment_SG_stats_Border() 1\"",
     "* Warning : \"right_alignment_SG_stats_Border() 2\"", "* Warning : \"right_alignment_SG_stats_Border() 3\""},
};

// Zeroes the MA's statistics (mut_frame1 through mut_frame2) and the feature's
// four trinucleotide tables (of the joint table, the marked cells).
void reset_alignment_stats(MA* ma, feature* f);

// The whole MA. b1: the first-file chunk on the MA's strand; b2: the second
// file's data advanced to the MA's second-file chunk.
void alignment_SG_stats_MA(const uint8_t* b1, const uint8_t* b2, MA* ma, feature* f);

// One tuple interior of `length` columns from (p1, p2). The three codes carry
// over from segment to segment within one MA.
void alignment_SG_stats_tuple(const uint8_t* b1, int64_t p1, const uint8_t* b2, int64_t p2, int64_t length,
                              trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma, feature* f);

// The three re-aligned segments, with the arguments of sg_left_flank,
// sg_intergap and sg_right_flank.
void left_alignment_SG_stats_Border(const uint8_t* b1, int64_t a1, int64_t L1, const uint8_t* b2, int64_t a2,
                                    int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma,
                                    feature* f);
void alignment_SG_stats_Border(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2,
                               int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma, feature* f);
void right_alignment_SG_stats_Border(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2,
                                     int64_t L2, trinuc_code& c1, trinuc_code& c2, trinuc_code& cm, MA* ma,
                                     feature* f);
