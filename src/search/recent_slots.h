// The hit loop's diagonal slot entries (scan.h) without a table of one entry
// per diagonal: only an entry that can still pass a neighbour test matters,
// and those are the hits of the last rho positions, a few thousand, where the
// diagonals are as many as the indexed bases. A table of the indexed length
// costs four bytes per base and, read or written at every hit, misses the
// cache; this one stays in the second-level cache.
//
// Time is the scan position plus base (`now`), given to advance() at every
// position and never decreasing between two reset()s. An entry is a stored
// end times two plus a flag (slot_entry), the end written at `now` lying in
// [now, now + span]; it is dead once its end lies before now - rho, and then
// can pass no test again.
// - put(slot, e) makes e the slot's entry;
// - get(slot) returns the slot's entry whenever that entry is alive, else
//   the entry or -1 (both fail every test).
// The entries sit in a direct-mapped table of 2^16 slots (slot mod 2^16,
// so that neighbour diagonals share lines). An entry pushed out by another
// slot goes to a small spill table unless it ended more than span before
// now - rho (then every older entry of its slot, ending before it + span, is
// dead too, and get() can only find dead ones). There is a spill table per
// generation of gen_len = rho + 2 span + 1 positions: an entry spilled two
// generations back and the older ones of its slot are dead, so the older
// table is cleared as a new generation starts. Most reads that miss the
// direct table are of slots with no entry at all: a count of the spilled
// entries of each direct slot lets them skip the spill tables.
#pragma once

#include <cstdint>
#include <vector>

#include "common/messages.h"

template <class pos_t>
struct recent_slots {
    struct entry {
        pos_t slot;  // -1: none
        pos_t value;
    };
    static constexpr uint64_t direct_slots = uint64_t{1} << 16;
    static constexpr uint64_t direct_mask = direct_slots - 1;
    static constexpr uint64_t first_spill_buckets = 4096;

    std::vector<entry> direct;
    std::vector<entry> spill[2];
    std::vector<uint32_t> spilled[2];  // the filled buckets of each spill table
    // Per direct slot, the entries of both spill tables that fold onto it; a
    // count that reaches the top stays there until reset() (it only costs a
    // look in the spill tables).
    std::vector<uint8_t> spill_count;
    static constexpr uint8_t count_top = 255;
    uint64_t spill_mask = 0;
    int64_t rho = 0;
    int64_t span = 0;
    int64_t gen_len = 1;
    int64_t gen = 0;  // the generation of spill[gen & 1]
    int64_t next_gen_at = 0;
    bool previous_kept = false;  // spill[~gen & 1] holds generation gen - 1
    int64_t oldest_live = 0;     // now - rho

    // The bytes held, spill tables of their first size.
    static int64_t bytes(int64_t pos_bytes)
    {
        return 2 * pos_bytes * static_cast<int64_t>(direct_slots + 2 * first_spill_buckets) +
               static_cast<int64_t>(direct_slots);
    }

    void open(int64_t reach, int64_t longest_span, int64_t now)
    {
        rho = reach;
        span = longest_span;
        gen_len = reach + 2 * longest_span + 1;
        try {
            direct.assign(direct_slots, entry{-1, -1});
            spill_count.assign(direct_slots, 0);
        } catch (const std::exception&) {
            allocation_failed("last_tuple_pos_with_diag", "errmessage");
        }
        resize_spill(first_spill_buckets);
        reset(now);
    }

    void release()
    {
        std::vector<entry>().swap(direct);
        std::vector<uint8_t>().swap(spill_count);
        for (int t = 0; t < 2; ++t) {
            std::vector<entry>().swap(spill[t]);
            std::vector<uint32_t>().swap(spilled[t]);
        }
    }

    // Every entry dropped; time starts again at `now`.
    void reset(int64_t now)
    {
        std::fill(direct.begin(), direct.end(), entry{-1, -1});
        clear_spill(0);
        clear_spill(1);
        std::fill(spill_count.begin(), spill_count.end(), uint8_t{0});
        gen = now / gen_len;
        next_gen_at = (gen + 1) * gen_len;
        previous_kept = false;
        oldest_live = now - rho;
    }

    void advance(int64_t now)
    {
        oldest_live = now - rho;
        if (now >= next_gen_at) [[unlikely]]
            next_generation(now);
    }

    pos_t get(int64_t slot) const
    {
        const uint64_t at = static_cast<uint64_t>(slot) & direct_mask;
        const entry& e = direct[at];
        if (e.slot == static_cast<pos_t>(slot))
            return e.value;
        return spill_count[at] == 0 ? -1 : spill_get(slot);
    }

    void put(int64_t slot, pos_t value)
    {
        entry& e = direct[static_cast<uint64_t>(slot) & direct_mask];
        if (e.slot != static_cast<pos_t>(slot) && e.slot >= 0 && (e.value >> 1) + span >= oldest_live) [[unlikely]]
            spill_put(e);
        e = {static_cast<pos_t>(slot), value};
    }

    // Where put(slot) writes, to fetch ahead.
    const entry* address(int64_t slot) const { return &direct[static_cast<uint64_t>(slot) & direct_mask]; }

private:
    // Generation gen's table first: it holds the newer of two spilled entries.
    pos_t spill_get(int64_t slot) const
    {
        const pos_t s = static_cast<pos_t>(slot);
        for (int k = 0; k < (previous_kept ? 2 : 1); ++k) {
            const entry* table = spill[(gen + k) & 1].data();
            for (uint64_t i = static_cast<uint64_t>(slot) & spill_mask; table[i].slot >= 0; i = (i + 1) & spill_mask)
                if (table[i].slot == s)
                    return table[i].value;
        }
        return -1;
    }

    void spill_put(const entry& e)
    {
        const int t = static_cast<int>(gen & 1);
        if (2 * (spilled[t].size() + 1) > spill_mask + 1) [[unlikely]]
            resize_spill(2 * (spill_mask + 1));
        entry* table = spill[t].data();
        uint64_t i = static_cast<uint64_t>(e.slot) & spill_mask;
        for (; table[i].slot >= 0; i = (i + 1) & spill_mask) {
            if (table[i].slot == e.slot) {
                table[i].value = e.value;
                return;
            }
        }
        table[i] = e;
        spilled[t].push_back(static_cast<uint32_t>(i));
        if (uint8_t& n = spill_count[static_cast<uint64_t>(e.slot) & direct_mask]; n != count_top)
            ++n;
    }

    void clear_spill(int t)
    {
        for (uint32_t i : spilled[t]) {
            if (uint8_t& n = spill_count[static_cast<uint64_t>(spill[t][i].slot) & direct_mask]; n != count_top)
                --n;
            spill[t][i].slot = -1;
        }
        spilled[t].clear();
    }

    void next_generation(int64_t now)
    {
        const int64_t g = now / gen_len;
        const bool next = g == gen + 1;
        clear_spill(static_cast<int>(g & 1));
        if (!next)
            clear_spill(static_cast<int>(~g & 1));
        previous_kept = next;
        gen = g;
        next_gen_at = (g + 1) * gen_len;
    }

    // Spill tables of n buckets (a power of two), every entry kept.
    void resize_spill(uint64_t n)
    {
        for (int t = 0; t < 2; ++t) {
            std::vector<entry> old;
            old.swap(spill[t]);
            std::vector<uint32_t> old_filled;
            old_filled.swap(spilled[t]);
            try {
                spill[t].assign(n, entry{-1, -1});
                spilled[t].reserve(n / 2 + 1);
            } catch (const std::exception&) {
                allocation_failed("last_tuple_pos_with_diag", "errmessage");
            }
            for (uint32_t k : old_filled) {
                uint64_t i = static_cast<uint64_t>(old[k].slot) & (n - 1);
                while (spill[t][i].slot >= 0)
                    i = (i + 1) & (n - 1);
                spill[t][i] = old[k];
                spilled[t].push_back(static_cast<uint32_t>(i));
            }
        }
        spill_mask = n - 1;
    }
};
