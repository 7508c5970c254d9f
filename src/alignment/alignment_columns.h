// The columns of an MA as the standard forms print them, from one walk of the
// re-alignment: run-length operations with the first sequence as the read or
// query (M a substitution, I a first-sequence letter against a gap, D a
// second-sequence letter against a gap), the column counts and, on request,
// the two aligned texts.
//
// Everything is in MA order: the first sequence on the MA's strand (the
// reverse complement of its chunk for a reverse MA), the second forward; so
// the operations always run along the second sequence's forward strand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"

struct cigar_op {
    int64_t length;
    char op;  // 'M', 'I' or 'D'
};

struct ma_columns {
    std::vector<cigar_op> ops;
    int64_t identities = 0;  // substitution columns of identical letters (case and U/T folded)
    int64_t mismatches = 0;  // the other substitution columns
    int64_t gap_cols = 0;
    int64_t gap_opens = 0;   // runs of I and runs of D: an I run next to a D run opens twice
    std::string text1, text2;  // the aligned letters, '-' for a gap (with_text only)

    int64_t columns() const { return identities + mismatches + gap_cols; }
};

// Fills `c` (cleared first) with the columns of `ma`. base1, base2: the MA's
// first-file chunk on its strand and its second-file chunk, as for the
// alignment text. Re-aligns with the calling thread's scratch.
void collect_columns(const uint8_t* base1, const uint8_t* base2, const MA& ma, bool with_text, ma_columns& c);

// "12M3I40M" (nothing for no operation).
void write_cigar(FILE* out, const std::vector<cigar_op>& ops);

// [start, start + size) on the first sequence, MA positions.
struct seq_block {
    int64_t start, size;
};

// The first sequence's aligned blocks: maximal runs of its letters in
// substitution columns. An I run ends a block; a D run takes no first-sequence
// letter, so the blocks on either side of it join.
std::vector<seq_block> first_sequence_blocks(const std::vector<cigar_op>& ops, int64_t start1);
