// The low-complexity filter of one strand's alignment list, run by the strand
// worker after the scan and before grouping. Each alignment whose score is
// above the feature's min_score gets its statistics (stats_pass.h), its
// entropy lowered to the smallest trinucleotide entropy of its columns and its
// mutual information; alignments not above min_score, or whose entropy is
// below -e, are unlinked and freed (ReleaseMA). Uses only the feature's own
// tables: the two strand workers of a chunk filter at the same time. A long
// list is judged in parts by the run's pool workers, each part with tables of
// its own (stats_parts.h); the list comes out the same.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "seeds/feature.h"

// seq1: the feature's indexed chunk (forward or reverse complement, as
// searched); data2: the second file's letters; chunkstart2: its chunk starts.
// Updates ma_first and ma_last (both empty when nothing remains).
void FilterMAList(feature* f, const uint8_t* seq1, const uint8_t* data2, const int64_t* chunkstart2);

// True when `ma` is to be removed. seq2: data2 advanced to the start of the
// MA's second-file chunk.
bool FilterMA(feature* f, MA* ma, const uint8_t* seq1, const uint8_t* seq2);

// Shannon entropy, in bits (0 to 6), of 64 trinucleotide counts; 0 when empty.
double trinuc_entropy(const int64_t counts[64]);

// The mutual-information measure of a joint table (tri_joint_rows x 64, its
// cells read where marked), in bits, never positive; 0 when empty.
double trinuc_mutual_info(const int64_t* const* joint);
