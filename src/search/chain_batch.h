// Processing a batch of closed tuple lists with several threads.
//
// A batch is a run of lists taken out of a feature's chain, in chain order. Its
// lists are independent but for the -O limit: an extended score may raise the
// feature's thresholds, which changes how every later list is treated. When the
// batch holds too few tuples to reach the limit in any class that could still
// raise them, the lists are cut into consecutive parts, a few per worker, that
// the calling thread and the feature's chain helpers take one at a time as each
// becomes free, each on its own work buffers, pool and record; the calling
// thread then appends every part's alignments, counters and warnings in part
// order and takes back the records released, so the feature ends exactly as if
// one thread had processed the lists in order. Otherwise, or with one worker,
// the calling thread processes them in order itself.
//
// Called only by the thread that runs ProcessChain for the feature (its chain
// thread or, for the final dispatch, its strand worker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "seeds/feature.h"

// Threads that may process one batch of a feature, the calling thread
// included: set by the driver before the search starts (1 when unset).
void SetChainWorkers(int64_t workers);
int64_t ChainWorkers();

// A record that works for feature f on a thread of its own (a chain helper,
// a scan of second-file records beside f's): made ready with f's sequences,
// strand, chunk and thresholds, an empty -O histogram and no alignment; then
// its alignments appended to f's and its histogram added to f's.
// Its work areas are allocated once; its order-check warnings wait in `warnings`.
void AllocateHelperRecord(feature& r, std::vector<std::string>* warnings);
void StartHelperRecord(feature& r, const feature* f);
void TakeHelperFindings(feature* f, feature& r);

// Whether a strand worker's chains are turned by a chain thread beside its
// scan (true when unset) or, when the thread cap leaves no room, by the strand
// worker itself at the same points of the scan: the same work in the same order.
void SetChainThreadBeside(bool beside);
bool ChainThreadBeside();

// Set on a thread that dispatches records of a group beside other such
// threads: its batches take no helpers, so that the threads alive stay within
// ChainWorkers(). The result is the same with or without helpers.
void SetBatchesAlone(bool alone);

// The lists of one batch, in chain order, with their tuple counts. Kept in the
// feature between batches, so that collecting one allocates nothing once the
// vectors have grown.
struct chain_batch {
    std::vector<tuple_list*> lists;
    std::vector<int64_t> tuples_before;  // tuples of the lists before each one
    int64_t nb_tuples = 0;

    void clear()
    {
        lists.clear();
        tuples_before.clear();
        nb_tuples = 0;
    }
    void add(tuple_list* list, int64_t tuples)
    {
        lists.push_back(list);
        tuples_before.push_back(nb_tuples);
        nb_tuples += tuples;
    }
};

// The feature's batch, empty.
chain_batch& EmptyChainBatch(feature* f);

// Processes the lists of `b` (unlinked from the chain) with ProcessChain and
// releases them. S1/L1 the indexed sequence, S2/L2 the scanned one.
void ProcessChainBatch(chain_batch& b, const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, feature* f);
