// One strand's scan of a second-file chunk by several threads, with exactly
// the tuple lists, hand-overs and ProcessChain calls of the one-thread scan.
//
// The chunk is cut into ranges scanned side by side, each on diagonal tables
// and a tuple pool of its own (the index is shared, read only). A range
// [a, b) starts scanning a little before a, so that its tables should hold at
// a what a hit at or after a can read: the live slot entries, their linked
// tuples, and the tuples still in reach, grouped in lists as the lists of the
// ranges before hold them (range_border.h). What it builds before a only
// shadows their work. In range order, the strand worker compares that state
// at a with the state the range before ended with. When they are the same (up
// to which objects hold them), the range's work from a on is the one-thread
// scan's: the growth of shadow tuples goes to the real ones, the tuples
// appended to a shadow list go to the end of its real list, the range's new
// lists follow all earlier ones, and its hand-overs are made in order. When
// they differ, the strand worker puts the state the range before ended with
// on its own tables and scans the range again from there on the feature's
// own chain, as the one-thread scan does; the next range is compared with
// the state that scan ends with.
//
// The ranges' tables (the compact entries: about a megabyte each) and what
// their pools may add are counted by the memory budget with the strand's own.
//
// Used for Assemble's chunks on a feature whose chains go to a chain thread
// with processors to spare; not with -c 1 (the scan reads thresholds the
// chain stage raises), nor for a group of records, nor for the
// self-comparison, nor on a record scanning beside the feature's.
// VESK_SCAN_RANGE (positions) sets the range length, VESK_SCAN_TABLES the
// ranges in flight (at least 2) and VESK_SCAN_WARM_UP (positions) how far
// before its start a range is scanned, for tests and measurements; the first
// two split the scan whatever the threads (with no worker, the strand worker
// scans every range itself, in order).
#pragma once

#include "search/scan.h"

// Reads the variables above once for the run: any other value than 1 to
// their bound ends it (the driver, before the -o file is opened).
void GivenScanRanges();
// The ranges in flight of one strand's split scan of a record of
// `longest_scanned` letters with the threads planned (0: not split), and what
// each holds beside the strand's own tables at most: its tables (of the
// strand's layout) and what its pool may add.
int64_t SplitScanTables(int64_t longest_scanned);
int64_t SplitTableBytes(int64_t indexed_len, bool exact);
// Set by the driver before the search (unset: no cap): the most ranges in
// flight the threads may give a strand without a variable.
inline constexpr int64_t base_split_tables = 3;
void SetSplitTableCap(int64_t cap);

// Strand worker, from scan_positions: false, with nothing done, when the
// chunk is not split.
template <class pos_t>
bool ScanRanges(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var);
