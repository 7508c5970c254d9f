// The E-value and bit score of an alignment as written: from its score (the
// score of its columns once they are final) with the gapped lambda and K, over
// the search space of the first file (or of its selected chunk) times the
// second file, times the number of strands searched.
#pragma once

#include <cstdint>

#include "common/records.h"

// 2 when both strands of the first file are searched, else 1.
int64_t searched_strands();
// The first-file letters of one strand's search for chunk1: the whole file's,
// or the selected chunk's (the m of the search thresholds).
int64_t search_letters_first(int64_t chunk1);
// The first side of the search space for an alignment of first-file chunk
// chunk1: search_letters_first times the strands.
int64_t search_space_first(int64_t chunk1);
// The chain threshold of chunk1's search: the ungapped score of
// E = max(-E, 10) over one strand.
int64_t chain_threshold(int64_t chunk1);

double alignment_evalue(const MA& ma);
double alignment_bitscore(const MA& ma);
