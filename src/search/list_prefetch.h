// Fetching ahead what the next lists of a dispatch will read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "common/records.h"

// The successor of a tuple of a list that may still be open: the scan may be
// appending to that list at the same moment.
inline tuple* next_of_open(const tuple* t)
{
    return std::atomic_ref<tuple*>(const_cast<tuple*&>(t->next)).load(std::memory_order_relaxed);
}

// The lists, their tuples and the letters under them were written or read by
// the scan long before, most often on another core. While list i is
// processed, the record of list i + 3, the first tuple of list i + 2 and the
// letters under the end of the first tuple of list i + 1 are fetched; each
// step reads only what the step before it fetched. The flanks and the gaps
// are left to the chain's own fetches just before the extensions and the
// bridges read them: fetched here as well, a list ahead, they cost the
// dispatch more than they saved the kernels.
struct list_prefetch {
    const uint8_t* S1;
    int64_t L1;
    const uint8_t* S2;
    int64_t L2;
    int64_t diag_offset;
    const tuple_list* stop;

    // The line of S holding p - 32 (within [0, L)): most of a short tuple
    // ending at p, which its score reads first.
    static void letters_before(const uint8_t* S, int64_t L, int64_t p)
    {
        const int64_t k = std::min(std::max<int64_t>(p - 32, 0), L - 1);
        if (k >= 0)
            __builtin_prefetch(S + k);
    }

    void operator()(const tuple_list* n1) const
    {
        if (n1 == nullptr || n1 == stop)
            return;
        if (const tuple* t = n1->tuples; t != nullptr) {
            // end2 and diag are all a tuple of an open list may be read for.
            const int64_t e2 = t->end2.load(std::memory_order_relaxed);
            const int64_t e1 = e2 + diag_offset - t->diag;
            letters_before(S1, L1, e1);
            letters_before(S2, L2, e2);
            __builtin_prefetch(next_of_open(t));
        }
        const tuple_list* n2 = n1->next.load(std::memory_order_acquire);
        if (n2 == nullptr || n2 == stop)
            return;
        __builtin_prefetch(n2->tuples);
        __builtin_prefetch(n2->next.load(std::memory_order_relaxed));
    }
};
