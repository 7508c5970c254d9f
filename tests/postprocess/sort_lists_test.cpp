// Sort keys, the stable radix sort with its 31-bit rule and block mode, and the
// strand sort after grouping.
#include "postprocess/sort_lists.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "common/run_parameters.h"

#include "run_parameters_guard.h"

namespace {

class SortLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Chunk 1 is shorter than chunk 0, so a position key that used the wrong chunk's size
        // would give a different number.
        first_file.nbchunks = 2;
        first_file.chunksize = {1000, 500};
        second_file.nbchunks = 3;
        rp.gv_first = &first_file;
        rp.gv_second = &second_file;
        rp.gp_sort = 0;
        rp.gp_sort_mode = 0;
        rp.gp_sort_key = 0;
        rp.gp_chunk_order = chunk_order_none;
    }

    // A list of alignments {chunk2, score}; `id` (left_score) tells them apart.
    list_MA make(const std::vector<std::pair<int64_t, int64_t>>& items)
    {
        list_MA l;
        for (const auto& [chunk2, score] : items) {
            MA& ma = store.emplace_back();
            ma.chunk2 = chunk2;
            ma.score = score;
            // The index in the store, which keeps growing over the cases of a test; ids()
            // subtracts base to get back to positions in the item list.
            ma.left_score = static_cast<int64_t>(store.size()) - 1;
            if (l.first == nullptr)
                l.first = &ma;
            else
                l.last->next = &ma;
            l.last = &ma;
        }
        return l;
    }

    std::vector<int64_t> ids(const list_MA& l)
    {
        std::vector<int64_t> out;
        for (const MA* a = l.first; a != nullptr; a = a->next) {
            out.push_back(a->left_score - base);
            if (a->next == nullptr) {
                EXPECT_EQ(a, l.last);
            }
        }
        return out;
    }

    run_parameters_guard rp_guard;
    dna_file first_file, second_file;
    std::deque<MA> store;
    // Must be set to the store's size before make() when earlier lists exist, or the ids will not
    // start at 0.
    int64_t base = 0;
};

TEST_F(SortLists, EveryKey)
{
    MA ma;
    ma.score = 100;
    ma.entropy = 2.5f;
    ma.mutual_info = -0.5f;
    ma.chunk1 = 1;
    // Chunk 1 has 500 letters, so the forward key is 500 - 480 = 20.
    ma.start1 = 381;
    ma.end1 = 480;
    ma.start2 = 0;
    ma.end2 = 98;
    // Three substitutions. With all 3 gap columns that is 6 differences in 100 columns; with
    // gap_cols1 it is 5 over the 99 letters of the first sequence, and with gap_cols2 4 over the
    // 98 of the second. The quotients are cut: 5000 / 99 gives 50, hence 950.
    ma.transitions = 2;
    ma.transversions = 1;
    ma.gap_cols = 3;
    ma.gap_cols1 = 2;
    ma.gap_cols2 = 1;
    MA rev = ma;
    // The same place seen from the other strand: 500 - 480 = 20 and 500 - 381 = 119. Both strands
    // therefore get the same position key.
    rev.reverse = 1;
    rev.start1 = 20;
    rev.end1 = 119;
    MA at_chunk_end = ma;
    at_chunk_end.end1 = 500;
    MA later = ma;
    later.start2 = 100;
    // Times 1000 this is about 3141.6, which tells truncation (3141) from rounding (3142).
    later.entropy = 3.1416f;

    const struct {
        const char* name;
        sort_key_function key;
        const MA& ma;
        int64_t expected;
    } cases[] = {
        {"score", key_score, ma, 100},
        {"entropy x 1000, truncated", key_entropy, later, 3141},
        {"mutual information x 1000", key_mutual_info, ma, -500},
        {"entropy x score", key_entropy_score, ma, 250},
        {"forward: chunk size - end1", key_pos1, ma, 20},
        {"reverse: start1 as stored", key_pos1, rev, 20},
        {"ending at the end of the chunk", key_pos1, at_chunk_end, 0},
        {"starting at 0 of the second sequence", key_pos2, ma, 2147483647},
        {"2147483647 - start2", key_pos2, later, 2147483547},
        {"alignment id: 1000 - 6 x 1000 / 100 columns", key_align_id, ma, 940},
        {"first sequence id: 1000 - 5 x 1000 / 99", key_seq1_id, ma, 950},
        {"second sequence id: 1000 - 4 x 1000 / 98", key_seq2_id, ma, 960},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(tc.key(&tc.ma), tc.expected) << tc.name;
    for (int k = 0; k < 9; k++)
        EXPECT_NE(sort_keys[k], nullptr);
    EXPECT_EQ(sort_keys[2], key_mutual_info);
    EXPECT_EQ(sort_keys[8], key_seq2_id);
}

TEST_F(SortLists, ChunkOrders)
{
    MA ma;
    ma.chunk1 = 1;
    ma.chunk2 = 2;
    // No order is a null entry, not a function returning a constant, so it has to be tested before
    // a call.
    EXPECT_EQ(chunk_orders[chunk_order_none], nullptr);
    EXPECT_EQ(chunk_orders[chunk_order_1](&ma), 1);
    EXPECT_EQ(chunk_orders[chunk_order_2](&ma), 2);
    EXPECT_EQ(chunk_orders[chunk_order_pair](&ma), 2 * 2 + 1);
    // One value per record pair, also with more first-file chunks than
    // second-file chunks (4 and 3 here).
    first_file.nbchunks = 4;
    // A set drops duplicates, so two pairs with one value would leave fewer than 4 x 3 = 12.
    // Multiplying chunk2 by 3 instead of 4, for example, would give 3 to both (3, 0) and (0, 1).
    std::set<int64_t> values;
    for (ma.chunk1 = 0; ma.chunk1 < 4; ma.chunk1++)
        for (ma.chunk2 = 0; ma.chunk2 < 3; ma.chunk2++)
            values.insert(order_chunk_pair(&ma));
    EXPECT_EQ(values.size(), 12u);
}

TEST_F(SortLists, RadixSortIsStableAndUsesBits30To0)
{
    // Expected values are positions in the item list. The low 31 bits of -5 and -1000 are 2^31 - 5
    // and 2^31 - 1000, larger than those of 7, so the negative keys lead. 2^31 + 3 counts as 3 and
    // falls between 4 and 1.
    const struct {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> items;
        std::vector<int64_t> expected;
    } cases[] = {
        {"decreasing score, equal keys keep their order", {{0, 5}, {0, 9}, {0, 5}, {0, 7}, {0, 9}}, {1, 4, 3, 0, 2}},
        {"negative keys first, in decreasing order, then the zeros",
         {{0, 0}, {0, -1000}, {0, 7}, {0, -5}, {0, 0}},
         {3, 1, 2, 0, 4}},
        {"a key of 2^31 or more counts by its low 31 bits", {{0, 4}, {0, (int64_t{1} << 31) + 3}, {0, 1}}, {0, 1, 2}},
        {"keys over several bytes, equal ones keeping their order",
         {{0, 256}, {0, 1}, {0, 65537}, {0, 257}, {0, 256}, {0, 16777216}},
         {5, 2, 3, 0, 4, 1}},
        {"one alignment", {{0, 1}}, {0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        base = static_cast<int64_t>(store.size());
        list_MA l = make(tc.items);
        RadixSort_MAList(&l.first, &l.last, sort_top_bit, false);
        EXPECT_EQ(ids(l), tc.expected);
    }
    // The list is empty by its head but has an old tail; the sort must clear that tail and not
    // return early with it.
    MA stale;
    list_MA empty{nullptr, &stale};
    RadixSort_MAList(&empty.first, &empty.last, sort_top_bit, false);
    EXPECT_EQ(empty.last, nullptr);
}

TEST_F(SortLists, BlockModeMovesBlocksByTheirFirstAlignment)
{
    rp.gp_chunk_order = chunk_order_2;
    // Blocks by chunk2: {50, 10}, {70, 20}, {50, 40}, {90}: their first keys decide.
    list_MA l = make({{0, 50}, {0, 10}, {1, 70}, {1, 20}, {2, 50}, {2, 40}, {3, 90}});
    RadixSort_MAList(&l.first, &l.last, sort_top_bit, true);
    // The first keys are 50, 70, 50 and 90, so the blocks come out as 90, 70 and then the two with
    // 50 in their old order. Inside a block nothing moves.
    EXPECT_EQ(ids(l), (std::vector<int64_t>{6, 2, 3, 0, 1, 4, 5}));
}

TEST_F(SortLists, StrandListWholeOrByRunsOfOneSecondFileChunk)
{
    // By score alone the ids run 2, 4, 1, 3, 0. Sorted within each second-file chunk they run 1,
    // 0, then 2, 3, then 4, and the chunks keep their order.
    const std::vector<std::pair<int64_t, int64_t>> items = {{0, 10}, {0, 30}, {1, 50}, {1, 20}, {2, 40}};
    const struct {
        int64_t sort;
        std::vector<int64_t> expected;
    } cases[] = {
        {0, {2, 4, 1, 3, 0}},
        {18, {2, 4, 1, 3, 0}},
        {20, {1, 0, 2, 3, 4}},
        {70, {1, 0, 2, 3, 4}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.sort);
        // Only gp_sort changes. The key stays 0 from SetUp, so request 18 sorts by score here as
        // well; the request decides only between the whole list and runs.
        rp.gp_sort = tc.sort;
        base = static_cast<int64_t>(store.size());
        list_MA l = make(items);
        feature f;
        f.ma_first = l.first;
        f.ma_last = l.last;
        Sort_feature_MAList(&f);
        EXPECT_EQ(ids({f.ma_first, f.ma_last}), tc.expected);
    }
}

TEST(SortRequests, WhichSortsRun)
{
    // The units digit of 5 checks that only the mode matters after the division. Mode 7 keeps the
    // first-file chunks in order, so sorting each chunk list is enough, while mode 6 ranks those
    // chunks by their best score and needs the final sort too.
    const struct {
        int64_t request;
        bool chunk_sort, final_sort;
    } cases[] = {
        {15, false, false}, {45, false, true}, {55, true, false},
        {65, true, true},   {75, true, false}, {85, true, true},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(chunk_list_sorted(tc.request / 10), tc.chunk_sort) << tc.request;
        EXPECT_EQ(final_list_sorted(tc.request / 10), tc.final_sort) << tc.request;
    }
}

}  // namespace
