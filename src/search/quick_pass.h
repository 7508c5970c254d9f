// One pass of the quick extension on one diagonal, for the scalar extension
// and the first pass of the lane extension: adds T[a[k]][b[k]] for k from
// `from` while k < n, with a and b read forward (Step 1) or backward (Step -1)
// from their origins. Returns whether the running score fell below -X before
// n; `best` and `best_k` take the first point of the largest score that beat
// `best` (best_k stays -1 when none did). T is the substitution table read as
// one block of 32 x 32 cells.
//
// The pass lives in an unnamed namespace: the lane file includes it under its
// own target options, and the linker must never merge the two builds.
#pragma once

#include <cstdint>

namespace {

// The update is branch-free: in a random stretch the new-best test is unpredictable.
template <int Step>
inline bool quick_pass(const int64_t* T, const uint8_t* a, const uint8_t* b, int64_t from, int64_t n, int64_t run,
                       int64_t X, int64_t& best, int64_t& best_k)
{
    int64_t top = best, at = -1;
    bool early = false;
    for (int64_t k = from; k < n; k++) {
        run += T[(a[Step * k] << 5) | b[Step * k]];
        if (run < -X) {
            early = true;
            break;
        }
        const bool up = run > top;
        top = up ? run : top;
        at = up ? k : at;
    }
    if (at >= 0) {
        best = top;
        best_k = at;
    }
    return early;
}

}  // namespace
