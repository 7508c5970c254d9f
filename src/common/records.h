// The records of the search.
//
// tuple: one ungapped stretch on one diagonal. On the second (scanned) sequence
// it covers [end2 - size, end2); on the first (indexed) sequence
// [end1 - size, end1) with end1 = end2 + diag_offset - diag while the tuple
// belongs to the scan, end1 = end2 - diag once an MA owns it.
// tuple_list: a chain of tuples grouped by the scan; a feature's chain of lists
// starts with an empty head list.
// MA: one local alignment. Positions are 0-based, ends exclusive, relative to
// the chunks chunk1 and chunk2; first-sequence positions of a reverse alignment
// (reverse = 1) lie on the reverse complement of the first-file chunk.
// A list_MA is a singly linked list of MAs through `next`.
// Ownership: a tuple belongs to its list until it is released to the
// feature's pool or taken over by an MA (CreateMA); an MA owns its tuples.
#pragma once

#include <atomic>
#include <cstdint>

struct feature;

struct tuple {
    tuple* next = nullptr;
    // The chain thread reads end2 of open lists while the scan grows them.
    std::atomic<int64_t> end2{0};
    int64_t diag = 0;
    int64_t size = 0;
};

struct tuple_list {
    std::atomic<tuple_list*> next{nullptr};
    tuple* tuples = nullptr;
};

struct MA {
    MA* next = nullptr;
    tuple* tuples = nullptr;  // position order, diag free of diag_offset
    int64_t start1 = 0, start2 = 0, end1 = 0, end2 = 0;
    int64_t left_score = 0, right_score = 0, score = 0;
    float entropy = 0.0f;
    float mutual_info = 0.0f;
    int64_t mut_frame1[3] = {0, 0, 0};
    int64_t transitions = 0, transversions = 0;
    int64_t gap_cols = 0, gap_cols1 = 0, gap_cols2 = 0;
    int64_t gap_opens1 = 0, gap_opens2 = 0;
    int64_t mut_frame2[3] = {0, 0, 0};
    // From the columns as written (statistics pass): their score under the
    // matrix and gap costs, and the PSL partition of the substitution columns
    // (N on either side; else identities with an upper- or lower-case first
    // letter; else mismatches).
    int64_t column_score = 0;
    int64_t psl_matches = 0, psl_rep_matches = 0, psl_mismatches = 0, psl_n_count = 0;
    int64_t chunk1 = 0, chunk2 = 0;
    char reverse = 0;
};
