// Per block of 16 diagonal slots, a byte of the time of its last write, in
// units of 8 positions: the hit loop's test for a recent hit near a diagonal
// (scan.h) in a quarter of the memory of a table of block maxima.
//
// Time is the scan position plus base (`now`), given to advance() at every
// position and never decreasing between two reset()s; a write at `now`
// records hits ending no later than now + `ahead`. may_hold(block,
// reach_of(recent)) is true whenever the block holds an entry ending at or
// after `recent` (no earlier than now - rho); it may also be true otherwise.
// Every scrub_units the codes older than dead_units are set back to
// dead_units, so that a byte never wraps round onto a recent time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/messages.h"

struct block_codes {
    static constexpr int64_t unit_shift = 3;
    static constexpr int64_t slots_per_code = 16;
    static constexpr int64_t scrub_units = 96;

    std::vector<uint8_t> codes;
    int64_t ahead = 0;
    int64_t live_units = 0;
    int64_t dead_units = 0;
    int64_t unit = 0;
    int64_t scrubbed = 0;
    uint8_t code = 0;

    // Whether a byte tells live from dead for a reach of rho with spans up to `span`.
    static bool fits(int64_t rho, int64_t span) { return ((rho + span) >> unit_shift) + 4 + scrub_units < 255; }

    void open(int64_t slots, int64_t rho, int64_t span, int64_t now)
    {
        ahead = span;
        live_units = ((rho + span) >> unit_shift) + 2;
        dead_units = live_units + 1;
        try {
            codes.assign(static_cast<size_t>((slots + slots_per_code - 1) / slots_per_code), 0);
        } catch (const std::exception&) {
            allocation_failed("last_tuple_pos_with_diag", "errmessage");
        }
        reset(now);
    }
    void release() { std::vector<uint8_t>().swap(codes); }

    // No block written; time starts again at `now`.
    void reset(int64_t now)
    {
        unit = (now + ahead) >> unit_shift;
        code = static_cast<uint8_t>(unit);
        scrubbed = unit;
        std::fill(codes.begin(), codes.end(), static_cast<uint8_t>(unit - dead_units));
    }

    void advance(int64_t now)
    {
        const int64_t u = (now + ahead) >> unit_shift;
        if (u != unit) [[unlikely]] {
            unit = u;
            code = static_cast<uint8_t>(u);
            if (u - scrubbed >= scrub_units)
                scrub();
        }
    }

    uint8_t reach_of(int64_t recent) const
    {
        return static_cast<uint8_t>(std::clamp<int64_t>(unit - (recent >> unit_shift), 0, live_units));
    }
    bool may_hold(uint64_t block, uint8_t reach) const { return static_cast<uint8_t>(code - codes[block]) <= reach; }
    void mark(int64_t slot) { codes[static_cast<uint64_t>(slot) / slots_per_code] = code; }
    const uint8_t* address(int64_t slot) const { return &codes[static_cast<uint64_t>(slot) / slots_per_code]; }

private:
    // After a jump of time too long for the ages to stay exact, every code.
    void scrub()
    {
        const uint8_t dead = static_cast<uint8_t>(unit - dead_units);
        if (unit - scrubbed > 255 - dead_units) {
            std::fill(codes.begin(), codes.end(), dead);
        } else {
            const uint8_t now = code;
            const uint8_t limit = static_cast<uint8_t>(dead_units);
            for (uint8_t& c : codes)
                c = static_cast<uint8_t>(now - c) > limit ? dead : c;
        }
        scrubbed = unit;
    }
};
