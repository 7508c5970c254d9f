// Grouping: joins alignments that continue each other within one second-file
// chunk. Each alignment keeps its four best producers (alignments ending
// shortly before it starts, on a nearby diagonal) and its four best customers;
// when an alignment leaves the window trailing behind the insertion point and
// it and its best customer are each other's best partner, the producer absorbs
// the customer (tuples, end, score) and the customer leaves the list.
// The window grows over several passes (-W min,max and -w coefficient).
//
// The grouping state lives in the feature (one strand worker at a time); it is
// cleared at the start of every pass. Absorbed alignments are freed at the end
// of their pass. Once grouping ends, every joined alignment gets its statistics
// pass again (its own counts would describe only its producer part); its
// entropy and mutual_info keep the producer's values.
#pragma once

#include <cstdint>
#include <vector>

#include "postprocess/diagonal_tree.h"
#include "postprocess/window_queue.h"
#include "seeds/feature.h"

struct grouping_state {
    int64_t window = 0;      // W of the current pass
    int64_t window_pos = 0;  // last window position
    window_queue queue;
    diagonal_tree tree;
    std::vector<MA*> joined;  // producers that absorbed a customer (may repeat)
};

// All passes over all runs of the feature's list (not empty). On return the list
// holds the surviving alignments and ma_last's next is cleared.
void regroup_feature(feature* f);

// One pass with window W over the run starting at `first` (`prev` is the
// alignment before it, or none when it heads the list). Returns the first
// alignment of the next run (or none); ma_last becomes the run's last kept one.
MA* main_regroup(MA* first, MA* prev, int64_t window, feature* f);

// The window of the next pass: W * coef truncated (W + 1 when that equals W).
// False when it would exceed `window_max` (no more passes).
bool next_window(int64_t& w, int64_t window_max, double coef);

// Records the best producers of a newly inserted record.
void link_candidates(prod_and_cust* rec, feature* f);

// Retires every alignment whose end2 is below `limit`, joining where allowed.
void window_deleter(int64_t limit, feature* f);

// Empties the window without joining.
void clear_tree(grouping_state& g);

// Adds (value, partner) to `table`, owned by `owner`; `producer_side` says
// which of the owner's tables it is. Returns whether the entry was taken.
bool table_MA_add(table_MA& table, int64_t value, prod_and_cust* partner, prod_and_cust* owner,
                  bool producer_side);
void table_MA_delete(table_MA& table, const prod_and_cust* partner);

// The cost of bridging the gap (s >= 0) or overlap (s < 0) between two alignments.
int64_t overlap_cost(int64_t s);
