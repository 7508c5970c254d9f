// The hit loop's small tables against a table of one entry per slot: every
// entry that can still pass a test reads as it was written, and every block
// holding such an entry passes the block test, through collisions in the
// direct table, spills, new generations, jumps of time and wrapping codes.
#include "search/recent_slots.h"
#include "search/block_codes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr int64_t rho = 135;
constexpr int64_t span = 15;

// Slots that fall on few direct buckets, so that live entries push each other out.
int64_t crowded_slot(std::mt19937_64& rng, int64_t slots)
{
    const int64_t bucket = static_cast<int64_t>(rng() % 64);
    const int64_t lap = static_cast<int64_t>(rng() % static_cast<uint64_t>(slots >> 16));
    return (lap << 16) + bucket;
}

TEST(RecentSlots, LiveEntriesReadAsWritten)
{
    const int64_t slots = int64_t{1} << 20;
    std::mt19937_64 rng(7);
    recent_slots<int32_t> rs;
    rs.open(rho, span, 0);
    std::vector<int32_t> full(static_cast<size_t>(slots), -1);
    int64_t now = 0, checked = 0, spilled_reads = 0;
    for (int64_t step = 0; step < 6000; ++step) {
        // Mostly one position at a time; now and then a jump, as between records.
        now += rng() % 100 == 0 ? static_cast<int64_t>(rng() % 3000) : 1;
        rs.advance(now);
        for (int k = 0; k < 40; ++k) {
            const int64_t slot = crowded_slot(rng, slots);
            const int64_t end = now + static_cast<int64_t>(rng() % (span + 1));
            const auto entry = static_cast<int32_t>((end << 1) | static_cast<int64_t>(rng() & 1));
            rs.put(slot, entry);
            full[static_cast<size_t>(slot)] = entry;
        }
        for (int k = 0; k < 40; ++k) {
            const int64_t slot = crowded_slot(rng, slots);
            const int32_t want = full[static_cast<size_t>(slot)];
            const int32_t got = rs.get(slot);
            if (want >= 0 && (want >> 1) >= now - rho) {
                ASSERT_EQ(got, want) << "slot " << slot << " at " << now;
                ++checked;
                spilled_reads += rs.address(slot)->slot != slot;
            } else {
                // A dead entry may read as itself, as an older one or as
                // none, as long as what it reads fails every test.
                ASSERT_TRUE(got < 0 || (got >> 1) < now - rho) << "slot " << slot << " at " << now;
            }
        }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_GT(spilled_reads, 300);

    // Time back to 0 (the tables' rebase): nothing is left.
    rs.reset(0);
    for (int64_t slot = 0; slot < 64; ++slot)
        EXPECT_EQ(rs.get(slot), -1);
}

// A slot's entries need not end in the order they are written: the newest
// may be dead while an older one, written a little before it with a later
// end, is still alive. Pushing out the newest must not let the older one,
// spilled before, read again.
TEST(RecentSlots, AnOlderEntryNeverResurfaces)
{
    recent_slots<int32_t> rs;
    rs.open(rho, span, 0);
    const int64_t F = 5, G = F + 65536, H = F + 2 * 65536;
    rs.advance(100);
    rs.put(F, (100 + span) << 1);
    rs.advance(101);
    rs.put(G, 101 << 1);  // F pushed out alive
    rs.put(F, 101 << 1);  // F again, ending before its older entry
    const int64_t now = 101 + rho + 1;
    rs.advance(now);
    rs.put(H, static_cast<int32_t>(now << 1));  // F's newest pushed out, dead
    const int32_t got = rs.get(F);
    EXPECT_TRUE(got < 0 || (got >> 1) < now - rho) << got;
}

// The spill tables are read only for a direct slot with spilled entries:
// the count of those must follow them through generations, and stay safe
// once more of them share one direct slot than it can count (256 and 255
// below are the numbers at which a count that wraps, or one that goes down
// from its top, reads as none).
TEST(RecentSlots, SpilledEntriesReadThroughTheirCount)
{
    recent_slots<int32_t> rs;
    rs.open(rho, span, 0);
    const auto on = [](int64_t bucket, int64_t k) { return bucket + k * 65536; };
    const auto dead = [&](int32_t got, int64_t now) { return got < 0 || (got >> 1) < now - rho; };
    // Slots from..to on one direct slot at once: each pushes the one before it out alive.
    const auto crowd = [&](int64_t bucket, int64_t from, int64_t to, int32_t entry) {
        for (int64_t k = from; k < to; ++k)
            rs.put(on(bucket, k), entry);
    };

    // At the end of a generation: 256, 255 and 2 entries pushed out of direct
    // slots 7, 11 and 9.
    int64_t now = rs.next_gen_at - 1;
    rs.advance(now);
    const auto first = static_cast<int32_t>((now + span) << 1);
    crowd(7, 0, 257, first);
    crowd(11, 0, 256, first);
    crowd(9, 0, 3, first);
    now = rs.next_gen_at + 10;
    rs.advance(now);
    for (int64_t k = 0; k < 256; ++k)
        ASSERT_EQ(rs.get(on(7, k)), first) << k;
    ASSERT_EQ(rs.get(on(9, 0)), first);
    // Late in the next generation, two more pushed out of slots 9 and 11.
    now = rs.next_gen_at - 5;
    rs.advance(now);
    const auto second = static_cast<int32_t>(now << 1);
    crowd(9, 3, 6, second);
    crowd(11, 256, 259, second);

    // A generation on, the first one's spills are gone and the second's read.
    now = rs.next_gen_at + 1;
    rs.advance(now);
    ASSERT_FALSE(dead(second, now));
    for (int64_t k = 3; k < 6; ++k)
        EXPECT_EQ(rs.get(on(9, k)), second) << k;
    for (int64_t k = 256; k < 259; ++k)
        EXPECT_EQ(rs.get(on(11, k)), second) << k;
    for (int64_t k = 0; k < 3; ++k)
        EXPECT_TRUE(dead(rs.get(on(9, k)), now)) << k;
    for (int64_t k = 0; k < 257; k += 32)
        EXPECT_TRUE(dead(rs.get(on(7, k)), now)) << k;
}

TEST(BlockCodes, BlocksWithRecentEntriesPass)
{
    const int64_t slots = int64_t{1} << 16;
    const int64_t blocks = slots / block_codes::slots_per_code;
    std::mt19937_64 rng(11);
    block_codes bc;
    bc.open(slots, rho, span, 0);
    std::vector<int64_t> latest_end(static_cast<size_t>(blocks), -1);
    int64_t now = 0, passed = 0, refused = 0;
    for (int64_t step = 0; step < 200000; ++step) {
        now += rng() % 500 == 0 ? static_cast<int64_t>(rng() % 5000) : 1;
        bc.advance(now);
        // Few blocks written, so that most are old: the test must refuse those.
        for (int k = 0; k < (step % 4 == 0 ? 1 : 0); ++k) {
            const int64_t slot = static_cast<int64_t>(rng() % static_cast<uint64_t>(slots / 8));
            const int64_t end = now + static_cast<int64_t>(rng() % (span + 1));
            bc.mark(slot);
            int64_t& e = latest_end[static_cast<size_t>(slot / block_codes::slots_per_code)];
            e = std::max(e, end);
        }
        const int64_t recent = now - static_cast<int64_t>(rng() % (rho + 1));
        const uint8_t reach = bc.reach_of(recent);
        for (int k = 0; k < 8; ++k) {
            const int64_t block = static_cast<int64_t>(rng() % static_cast<uint64_t>(blocks / 8));
            const int64_t end = latest_end[static_cast<size_t>(block)];
            const bool held = end >= 0 && end >= recent;
            const bool may = bc.may_hold(static_cast<uint64_t>(block), reach);
            if (held) {
                ASSERT_TRUE(may) << "block " << block << " at " << now;
            }
            passed += may;
            refused += !may;
        }
    }
    // Old blocks are refused, whatever times the codes have wrapped through.
    EXPECT_GT(refused, 4 * passed);

    // Time back to 0: no block passes.
    bc.reset(0);
    for (uint64_t block = 0; block < static_cast<uint64_t>(blocks); ++block)
        ASSERT_FALSE(bc.may_hold(block, bc.reach_of(-rho)));
}

}  // namespace
