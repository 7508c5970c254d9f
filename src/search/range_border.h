// The state of a scan at a border between ranges of a split scan
// (scan_ranges.h): what a hit at or after the border can read. That is the
// live entries of the diagonal slots (with the linked tuple of each) and the
// tuples a later hit can still grow or start from, list by list in list
// order, with their diagonals and ends there. A hit reads a list only from a
// linked tuple on: a list enters the state from its first linked tuple, and
// a list with none does not. Two scans whose states at a
// border are the same up to which objects hold them do the same from there
// on, object for object. The block codes only rule out neighbour searches
// that would find nothing: they are no part of the state.
//
// For the compact slot entries alone (scan_tables::compact).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/records.h"
#include "search/scan.h"

// How far before a border a state reaches, in positions.
struct border_reach {
    int64_t tuples;   // a tuple ending this far before the border can still be read
    int64_t slots;    // a slot entry ending this far before it can still pass a test
    int64_t warm_up;  // positions a range scans before its start
};
border_reach reach_of_run();

// A diagonal slot at a border (tables of one layout name diagonals alike):
// the end its entry holds, less the tables' base, and its linked tuple
// (null when unlinked).
struct slot_cell {
    int64_t slot;
    int64_t end;
    tuple* t;
};

struct border_state {
    std::vector<slot_cell> cells;  // by slot
    std::vector<tuple*> tuples;
    std::vector<int64_t> diag, end;
    std::vector<size_t> first;  // each list's first tuple in `tuples`; one more at the end
    std::vector<tuple*> lasts;  // each list's last tuple, in reach or not

    void clear()
    {
        cells.clear();
        tuples.clear();
        diag.clear();
        end.clear();
        first.assign(1, 0);
        lasts.clear();
    }
    size_t size(size_t k) const { return first[k + 1] - first[k]; }
};

// Every tuple of a chain with its end, and every list's last tuple.
struct chain_shadow {
    std::vector<std::pair<tuple*, int64_t>> tuples;
    std::vector<tuple*> lasts;
};

// The state of st's scan at `border` (every position before it scanned).
// With `shadow`, every tuple and list of st.f's chain is listed there.
template <class pos_t>
void take_state(scan_tables<pos_t>& st, const border_reach& r, int64_t border, border_state& out,
                chain_shadow* shadow);

// Makes st's tables hold state s at `border` (in the terms of st.f's chain)
// and nothing else, for a scan from `border` on.
template <class pos_t>
void put_state(scan_tables<pos_t>& st, const border_state& s, int64_t border);

// Whether `head` (a range's state at its start) is `tail` (the state the range
// before ended with, in real terms); if so, `real` and `lists` map the head's
// tuples to the real ones.
bool same_state(const border_state& head, const border_state& tail, std::unordered_map<tuple*, tuple*>& real);
