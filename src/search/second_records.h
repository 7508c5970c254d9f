// Assemble's scan of the second file's records. The records are independent
// (no chain crosses two of them, the diagonal tables behave as cleared between
// them) but for the -O limit: an extended score may raise the feature's
// thresholds, which changes how every later record is treated. With
// processors to spare, the later records are scanned in consecutive ranges
// beside the first range, each range on a record of its own (tables, chains,
// alignments, counters) that starts from the feature's thresholds. If no
// threshold was raised and no class that could raise one reached the limit
// over all ranges, every range found exactly what the one scan in record order
// finds, and the ranges' alignments are appended in record order; otherwise
// their work is dropped and the records after the first range are scanned
// again in order. Either way the feature ends as after the one scan.
#pragma once

#include "search/scan.h"

// Ranges beside the first one, at most: each holds diagonal tables of its own
// (of the indexed length), which the memory budget counts. A run takes up to
// `base_side_ranges` of them, and more only where the budget has room.
inline constexpr int64_t max_side_ranges = 6;
inline constexpr int64_t base_side_ranges = 2;
// Set by the driver before the search (base_side_ranges when unset): the most
// side ranges any scan of the run takes, 0 to max_side_ranges.
void SetSideRangeCap(int64_t cap);
// The side ranges a scan of `second` takes with the chain workers in force,
// at most `cap`: none for a group of first-file records or a second file of
// few letters.
int64_t side_ranges_for(const dna_file& second, bool grouped, int64_t cap);
int64_t side_ranges_for(const dna_file& second, bool grouped);

// Strand worker, after open_scan: every record of `second`, on st's feature.
template <class pos_t>
void ScanSecondRecords(scan_tables<pos_t>& st, const dna_file& second);
