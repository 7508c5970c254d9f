// Groups of first-file chunks indexed together (seeds/record_group.h), so that
// the second file is scanned once per group rather than once per chunk.
//
// Consecutive chunks form a group up to a size budget; a chunk larger than the
// budget, of a megabase or more, or a selected chunk (-S), is a group of its
// own and is searched by the strand's feature itself. In a larger group every
// chunk has, per strand, a record feature of its own, prepared and
// post-processed here exactly as the strand's feature is for a chunk searched
// alone, so that alignments, counters and -O thresholds are those of a
// chunk-by-chunk run.
#pragma once

#include <cstdint>
#include <functional>

#include "common/dna_file.h"
#include "seeds/feature.h"

// VESK_GROUP_RECORDS, or 0 when it is unset or empty: at most this many
// chunks per group (1: chunk by chunk; the result is the same whatever it is).
// Any other value than 1 to 2048 ends the run (checked before the -o file is
// opened).
int64_t GivenGroupRecords();
// Splits the chunks [gv_next_chunk, gv_end_chunk) into groups (main thread,
// before the workers start); returns their number.
int64_t FormChunkGroups();
// A group [first, end) of chunks not taken yet that admit(first, end) lets the
// caller take now: the first such in file order. False when none is left or
// none may be taken. Takes chunk_mutex.
bool TakeChunkGroup(int64_t& first, int64_t& end, const std::function<bool(int64_t, int64_t)>& admit);
// The virtual length of the longest group formed.
int64_t LongestChunkGroup();
// The virtual length of the group of chunks [first, end): the chunks and the
// gaps between them.
int64_t group_length(int64_t first, int64_t end);

// The state of a feature for chunk `chunk` at S[0, len): thresholds t1
// (ungapped) and t2, an empty alignment list and -O histogram.
void prepare_feature(feature* f, const uint8_t* seq, int64_t len, char reverse, int64_t chunk, int64_t t1,
                     int64_t t2);
// The same for the chunks [first, end) (end - first >= 2) on the strand of
// feature slot `slot` (2w forward, 2w + 1 reverse): its records are prepared
// and f indexes them as one group; `data` is the strand's letters (forward or
// reverse complement), chunk starts as in the first file.
void prepare_group(feature* f, int slot, const uint8_t* data, char reverse, int64_t first, int64_t end,
                   int64_t t1, int64_t t2);
// After the scan of f's group, for the post-processing of each record in
// turn: the number of records, record k with f's work areas lent, and the
// record's counters added to f's once it is done.
int64_t group_records(const feature* f);
feature* lend_record(feature* f, int64_t k);
void take_record_back(feature* f, feature* r);
// Record k of the group of slot `slot`, its alignment list ready to merge.
feature* group_record(int slot, int64_t k);
// f indexes one chunk again.
void close_group(feature* f);
