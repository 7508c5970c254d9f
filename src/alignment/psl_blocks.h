// The PSL block columns of an MA and the letter counts of the PSL line.
//
// A block is a run of substitution columns with no gap between them; tuple
// interiors and re-aligned segments join into one block. Block starts are MA
// positions: 0-based, relative to the chunks, on the reverse complement of the
// first-file chunk for a reverse MA.
#pragma once

#include <cstdint>

#include "common/records.h"

// What one pass of alignment_SG_PSL_MA writes.
enum psl_selector : int {
    psl_starts1 = 1,       // first-sequence block starts, "%ld," each
    psl_starts2 = 2,       // second-sequence block starts, "%ld," each
    psl_block_sizes = 3,   // block sizes, "%ld," each
    psl_block_count = 4,   // the number of blocks, "%ld"
};

// Writes one block column of `ma` to rp.gp_output (standard output when no -o
// file was given). base1 and base2 as for the alignment text: the MA's
// first-file chunk on its strand, its second-file chunk.
void alignment_SG_PSL_MA(const uint8_t* base1, const uint8_t* base2, const MA& ma, int selector);

// Soft-masked (lower-case) codes among data[position, position + count); 0 when count <= 0.
int64_t count_lowercase(const uint8_t* data, int64_t position, int64_t count);
// 'N' and 'n' codes among data[position, position + count); 0 when count <= 0.
int64_t count_N(const uint8_t* data, int64_t position, int64_t count);
