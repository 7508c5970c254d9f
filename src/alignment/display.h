// Alignment text of output form 1: blocks of five lines of at most 80 columns
// (first-sequence ruler, first sequence, match symbols, second sequence,
// second-sequence ruler), each block followed by an empty line.
//
// Shown positions are 1-based: a second-sequence position p shows as p + 1; a
// first-sequence position p as p + 1 on the forward strand and as A - p on the
// reverse strand (A the length of the first-file chunk), so reverse alignments
// show forward-strand positions decreasing from left to right.
//
// The line buffers are per thread. Blocks go to output_stream() (output.h).
// The text of a long MA is formatted in pieces of whole blocks on the run's
// worker threads and written in order: the same text.
#pragma once

#include <cstdint>

#include "common/records.h"

inline constexpr int64_t display_columns = 80;

// Characters of v in decimal, a minus sign included; 1 for 0.
int64_t number_width(int64_t v);

// Middle-line symbol of a substitution of two letter codes: '|' identity
// (case and U/T folded), ':' transition, '.' anything else.
char display_symbol(uint8_t code1, uint8_t code2);

// The shown position of first-sequence position p of chunk `chunk1`.
int64_t display_position1(int64_t chunk1, bool reverse, int64_t p);

// Appends one substitution column; flushes when the block is full.
void display_add_column(char letter1, int64_t shown1, char symbol, char letter2, int64_t shown2);
// Appends one gap column: a letter of the first sequence (letter_side 1) or
// of the second (letter_side 2) against a gap; flushes when the block is full.
void display_add_gap_column(int letter_side, char letter, int64_t shown);

// Prints and clears the pending block; nothing when it is empty. A ruler mark
// that would run past the last column is dropped whole with the blank before it.
void display_flush_lines();

// Appends the `length` ungapped columns of a tuple interior starting at
// (pos1, pos2) of the two bases.
void display_alignment_SG_tuple(int64_t chunk1, bool reverse, const uint8_t* base1, int64_t pos1,
                                const uint8_t* base2, int64_t pos2, int64_t length);

// Writes the whole text of one MA and flushes. base1: the first file's data
// (data_rev for a reverse MA) at the start of the MA's first-file chunk; base2:
// the second file's data at the start of its second-file chunk.
void display_alignment_SG_MA(const uint8_t* base1, const uint8_t* base2, const MA& ma);
