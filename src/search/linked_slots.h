// The tuples of the linked diagonal slots (scan.h), kept only while a slot's
// entry can still pass a neighbour test, in a small open-addressing table
// keyed by slot instead of one pointer per diagonal: the live ones are few
// (the hits of the last rho positions that joined a chain), the diagonals as
// many as the indexed bases.
//
// put(slot, end, t, now) records the tuple of the slot's newest linked entry,
// whose stored end is `end`, written at scan position `now` (plus base; never
// decreasing between two clears). An entry whose end lies more than `reach`
// before `now` can no longer pass a neighbour test: its bucket may be reused.
// find(slot) returns the tuple of the slot's newest put, provided that put is
// still live; the scan asks only for slots whose entry passed the test and is
// linked, that is, for such a put.
//
// Invariant: along the probe sequence of a slot, the first bucket holding
// that slot holds its newest put, unless the newest put is dead (a put stops
// at the first bucket that holds the slot, is empty or is dead; buckets
// become empty only in clear()).
#pragma once

#include <cstdint>
#include <vector>

#include "common/messages.h"
#include "common/records.h"

struct linked_slots {
    struct bucket {
        int64_t slot = -1;  // -1: empty
        int64_t end = 0;
        tuple* t = nullptr;
    };
    std::vector<bucket> buckets;
    uint64_t mask = 0;
    int shift = 0;
    int64_t reach = 0;

    void open(int64_t entry_reach)
    {
        reach = entry_reach;
        resize(4096);
    }
    void clear()
    {
        for (bucket& b : buckets)
            b = bucket{};
    }
    void release() { std::vector<bucket>().swap(buckets); }

    uint64_t home(int64_t slot) const
    {
        return (static_cast<uint64_t>(slot) * 0x9E3779B97F4A7C15ull) >> shift;
    }

    void prefetch(int64_t slot) const { __builtin_prefetch(&buckets[home(slot)]); }

    tuple* find(int64_t slot) const
    {
        for (uint64_t i = home(slot);; i = (i + 1) & mask) {
            const bucket& b = buckets[i];
            if (b.slot == slot)
                return b.t;
            if (b.slot < 0)
                return nullptr;
        }
    }

    void put(int64_t slot, int64_t end, tuple* t, int64_t now)
    {
        constexpr uint64_t max_probes = 32;
        const int64_t limit = now - reach;
        uint64_t i = home(slot);
        for (uint64_t probes = 0; probes < max_probes; ++probes, i = (i + 1) & mask) {
            bucket& b = buckets[i];
            if (b.slot == slot || b.slot < 0 || b.end < limit) {
                b = {slot, end, t};
                return;
            }
        }
        grow(limit);
        put(slot, end, t, now);
    }

private:
    void resize(size_t n)
    {
        try {
            buckets.assign(n, bucket{});
        } catch (const std::exception&) {
            allocation_failed("last_tuple_ptr_with_diag", "errmessage");
        }
        mask = n - 1;
        shift = 64 - __builtin_ctzll(n);
    }

    // Twice the buckets, with the newest live put of every slot.
    void grow(int64_t limit)
    {
        std::vector<bucket> old;
        old.swap(buckets);
        const uint64_t old_mask = mask;
        const int old_shift = shift;
        resize(2 * old.size());
        for (uint64_t k = 0; k <= old_mask; ++k) {
            const bucket& b = old[k];
            if (b.slot < 0 || b.end < limit)
                continue;
            // Only the first bucket of its slot along the old probe is the newest.
            uint64_t i = (static_cast<uint64_t>(b.slot) * 0x9E3779B97F4A7C15ull) >> old_shift;
            while (old[i].slot != b.slot)
                i = (i + 1) & old_mask;
            if (i != k)
                continue;
            uint64_t j = home(b.slot);
            while (buckets[j].slot >= 0)
                j = (j + 1) & mask;
            buckets[j] = b;
        }
    }
};
