// Several first-file records indexed together, so that the second file is
// scanned once for all of them.
//
// The records are laid end to end in one virtual sequence of `length`
// positions: record k covers [start[k], start[k] + records[k]->seq_len), and
// `gap` positions that carry no window separate two records. The gap is wider
// than any neighbour test, single-hit extension end or span difference can
// reach (record_gap), so that the hits of two records never meet on the
// diagonal tables: every record's search runs as if it were indexed alone.
//
// Each record keeps its own feature for everything that follows a hit: its
// chain of tuple lists (tuple diagonals are the record's own, diag_offset =
// its length), thresholds, -O histogram and alignments; it shares the pool,
// buffers and helpers of the strand's feature, which owns the index and the
// diagonal tables. Group virtual diagonal = record diagonal + shift[k].
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct feature;

struct record_group {
    std::vector<feature*> records;
    std::vector<int64_t> start;
    std::vector<int64_t> shift;
    // The scan's copies of each record's min_ungapped_score (-c 1), refreshed
    // only where the scan has joined its chain thread.
    std::vector<int64_t> single_hit_threshold;
    int64_t length = 0;
    int64_t dots = 0;  // progress dots of all the records together
    // The chain stage's work areas: the records with lists to hand over, and
    // one record per thread that dispatches them side by side (its buffer,
    // pool for releases, chain helpers), created on first use.
    std::vector<feature*> pending;
    std::vector<feature*> dispatchers;
    // Each record's last list in each slot of the chain thread's queue
    // (sized by the driver for the group).
    std::vector<struct tuple_list*> handed_last;

    // The record holding the first position of each block of 2^block_shift
    // virtual positions (index_blocks), where record_at starts looking: a
    // search per hit over a thousand records costs more than the hit.
    static constexpr int block_shift = 10;
    std::vector<int32_t> block_record;

    // The record holding virtual position i (a window end or a hit's end point).
    int64_t record_at(int64_t i) const
    {
        const int64_t block = i >> block_shift;
        if (i < 0 || block >= static_cast<int64_t>(block_record.size()))
            return std::upper_bound(start.begin(), start.end(), i) - start.begin() - 1;
        int64_t k = block_record[static_cast<size_t>(block)];
        const auto n = static_cast<int64_t>(start.size());
        while (k + 1 < n && start[static_cast<size_t>(k + 1)] <= i)
            ++k;
        return k;
    }
    // Sets block_record once start and length are set.
    void index_blocks();
};

// Positions between two records of a group.
int64_t record_gap();
