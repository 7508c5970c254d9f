// Merging of the two strands and of the chunk lists, and the orders of the nine
// sort modes over the whole road: strand sort, strand merge, chunk worker's
// block sort, run-wide merge, final sort.
#include "postprocess/merge_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "common/run_parameters.h"

#include "run_parameters_guard.h"

namespace {

// The input of both sides of the comparison: fill() builds real alignments from it, while
// promised() works out the expected order without any list code.
struct aln {
    int64_t chunk1, chunk2;
    bool reverse;
    int64_t score;
};

class MergeLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        first_file.nbchunks = 3;
        first_file.chunksize = {1000, 1000, 1000};
        second_file.nbchunks = 3;
        rp.gv_first = &first_file;
        rp.gv_second = &second_file;
        rp.gv_result_first = rp.gv_result_last = nullptr;
    }

    void request(int64_t sort)
    {
        // The tens digit of a request is the mode and the units digit the key: 70 is mode 7 with
        // key 0. The chunk order follows from the mode alone, through this table.
        static constexpr int64_t order_of_mode[9] = {0, 0, 0, 0, 1, 2, 2, 2, 3};
        rp.gp_sort = sort;
        rp.gp_sort_mode = sort / 10;
        rp.gp_sort_key = sort % 10;
        rp.gp_chunk_order = order_of_mode[rp.gp_sort_mode];
    }

    // The strand's list as the search leaves it: the fixture's alignments of
    // that chunk and strand, in fixture order (second-file chunks increasing).
    void fill(feature& f, const std::vector<aln>& fixture, int64_t chunk1, bool reverse)
    {
        f.ma_first = f.ma_last = nullptr;
        for (const aln& a : fixture) {
            if (a.chunk1 != chunk1 || a.reverse != reverse)
                continue;
            // The deque never moves its elements on emplace_back, so the next pointers and list
            // heads stay valid while more alignments are added.
            MA& ma = store.emplace_back();
            ma.chunk1 = a.chunk1;
            ma.chunk2 = a.chunk2;
            ma.reverse = a.reverse;
            ma.score = a.score;
            ma.left_score = static_cast<int64_t>(store.size());  // creation order
            if (f.ma_first == nullptr)
                f.ma_first = &ma;
            else
                f.ma_last->next = &ma;
            f.ma_last = &ma;
        }
    }

    // The whole road for every first-file chunk, handed over in `arrival` order.
    std::vector<int64_t> run(const std::vector<aln>& fixture, const std::vector<int64_t>& arrival)
    {
        // A test may call run() several times, so the merge state and the result list start afresh
        // each time.
        InitResultMerge(0, first_file.nbchunks);
        rp.gv_result_first = rp.gv_result_last = nullptr;
        // Saved here and put back after the final sort, so that a second run under the same
        // request starts with the order of its mode, whatever the stages leave there.
        const int64_t chunk_order = rp.gp_chunk_order;
        // The arrival order may leave chunks out: two tests hand over only chunks 0 and 1 of the
        // three announced to InitResultMerge.
        for (int64_t c : arrival) {
            feature forward, reverse;
            fill(forward, fixture, c, false);
            fill(reverse, fixture, c, true);
            // Each strand must be sorted before the strand merge, which combines two ordered
            // lists, and the block sort has to precede the run-wide merge for the same reason.
            Sort_feature_MAList(&forward);
            Sort_feature_MAList(&reverse);
            list_MA merged = MergeSort_forward_reverse(&forward, &reverse);
            SortChunkList(merged);
            MergeSort_MALists(c, merged);
        }
        FinalSort_MAList();
        rp.gp_chunk_order = chunk_order;
        std::vector<int64_t> scores;
        for (const MA* a = rp.gv_result_first; a != nullptr; a = a->next) {
            scores.push_back(a->score);
            // The last node reached must also be the recorded tail, which a relinking step could
            // leave pointing into the middle of the list.
            if (a->next == nullptr) {
                EXPECT_EQ(a, rp.gv_result_last);
            }
        }
        return scores;
    }

    run_parameters_guard rp_guard;
    dna_file first_file, second_file;
    std::deque<MA> store;
};

// Three first-file chunks, three second-file chunks, both strands, distinct scores.
std::vector<aln> three_by_three()
{
    std::vector<aln> out;
    int64_t next = 0;
    // Distinct scores leave no ties, so each mode has exactly one correct order.
    const int64_t scores[] = {37, 91, 12, 64, 55, 78, 23, 46, 89, 5,  70, 33, 61, 18, 84, 27,
                              95, 41, 8,  59, 73, 30, 66, 14, 50, 87, 21, 44, 99, 3,  68, 36};
    // The count per strand reduces to (c1 + rev) % 3, since 7 leaves 1 and 3 leaves 0. Chunk 0
    // gets 0 forward and 1 reverse, chunk 1 gets 1 and 2, chunk 2 gets 2 and 0. This makes 18
    // alignments, and the merge also meets strands that are empty.
    for (int64_t c1 = 0; c1 < 3; c1++)
        for (int64_t c2 = 0; c2 < 3; c2++)
            for (bool rev : {false, true})
                for (int64_t k = 0; k < (c1 * 7 + c2 * 3 + rev) % 3; k++)
                    out.push_back({c1, c2, rev, scores[next++]});
    return out;
}

// The order each mode promises, derived from the alignments alone.
std::vector<int64_t> promised(int64_t mode, std::vector<aln> all)
{
    // Best score by first-file chunk and by chunk pair, the lowest second-file chunk that has an
    // alignment, and the best score in that one. The scores are positive, so the 0 of a new map
    // entry never wins.
    std::map<int64_t, int64_t> best1, first_key1, lowest2;
    std::map<std::pair<int64_t, int64_t>, int64_t> best12;
    for (const aln& a : all) {
        best1[a.chunk1] = std::max(best1[a.chunk1], a.score);
        best12[{a.chunk1, a.chunk2}] = std::max(best12[{a.chunk1, a.chunk2}], a.score);
        if (!lowest2.count(a.chunk1) || a.chunk2 < lowest2[a.chunk1])
            lowest2[a.chunk1] = a.chunk2;
    }
    // A second pass is needed because lowest2 is final only after all alignments have been seen.
    for (const aln& a : all)
        if (a.chunk2 == lowest2[a.chunk1])
            first_key1[a.chunk1] = std::max(first_key1[a.chunk1], a.score);
    // Ranks compare as vectors, element by element, with the smaller first. Scores are negated to
    // come out decreasing: {-91} is before {-37}.
    auto rank = [&](const aln& a) -> std::vector<int64_t> {
        const int64_t b12 = best12[{a.chunk1, a.chunk2}];
        switch (mode) {
        case 0: return {-a.score};
        case 1: return {a.chunk1, -a.score};
        case 2: return {a.chunk2, -a.score};
        case 3: return {a.chunk1, a.chunk2, -a.score};
        // Here the first-file chunks go by the key that heads their list. That list is ordered by
        // second-file chunk, so its head is the best of the lowest chunk, not the best of all.
        case 4: return {-first_key1[a.chunk1], a.chunk1, a.chunk2, -a.score};
        case 6: return {-best1[a.chunk1], -b12, -a.score};
        case 7: return {a.chunk1, -b12, -a.score};
        // Mode 8. Mode 5 has no rank of this kind, because its order depends on how the lists
        // merge; it has its own test.
        default: return {-b12, -a.score};
        }
    };
    std::stable_sort(all.begin(), all.end(), [&](const aln& x, const aln& y) { return rank(x) < rank(y); });
    std::vector<int64_t> scores;
    for (const aln& a : all)
        scores.push_back(a.score);
    return scores;
}

TEST_F(MergeLists, EveryModeGivesItsOrderWhateverTheArrivalOrder)
{
    const std::vector<aln> fixture = three_by_three();
    for (int64_t mode : {0, 1, 2, 3, 4, 6, 7, 8}) {
        SCOPED_TRACE(mode);
        request(10 * mode);
        const std::vector<int64_t> expected = promised(mode, fixture);
        EXPECT_EQ(run(fixture, {0, 1, 2}), expected);
        EXPECT_EQ(run(fixture, {2, 0, 1}), expected);
    }
}

TEST_F(MergeLists, ModeFiveMergesChunkListsByTheirSecondFileChunks)
{
    // Chunk 0: blocks of second-file chunk 1 {70, 20} before chunk 0 {50, 30, 10};
    // chunk 1's {60 (c2 0), 40 (c2 1)} then merges by second-file chunk, then key.
    const std::vector<aln> fixture = {
        {0, 0, false, 50}, {0, 0, false, 10}, {0, 1, false, 70}, {0, 0, true, 30},
        {0, 1, true, 20},  {1, 0, false, 60}, {1, 1, false, 40},
    };
    request(50);
    // The merge looks only at the two heads. 60 on chunk 0 goes before 70 on chunk 1; then 70, 40
    // and 20 share chunk 1 and go by key; 50, 30 and 10 come last although their chunk is lower,
    // since they stood behind 70 and 20.
    const std::vector<int64_t> expected = {60, 70, 40, 20, 50, 30, 10};
    EXPECT_EQ(run(fixture, {0, 1}), expected);
    EXPECT_EQ(run(fixture, {1, 0}), expected);
}

TEST_F(MergeLists, TiesAcrossStrandsAndChunks)
{
    // Equal keys: reverse strand first within a chunk, stable within a strand,
    // the earlier first-file chunk first between chunks.
    const std::vector<aln> fixture = {
        {0, 0, false, 9}, {0, 0, false, 9}, {0, 0, true, 9}, {1, 0, false, 9}, {1, 0, true, 9},
    };
    for (int64_t sort : {0, 20, 50}) {
        SCOPED_TRACE(sort);
        request(sort);
        // Chunk 1 arrives first, so chunk 0 can lead the result only through the tie rule, not
        // through arrival.
        run(fixture, {1, 0});
        std::vector<std::pair<int64_t, int>> order;
        for (const MA* a = rp.gv_result_first; a != nullptr; a = a->next)
            order.push_back({a->chunk1, a->reverse});
        EXPECT_EQ(order, (std::vector<std::pair<int64_t, int>>{{0, 1}, {0, 0}, {0, 0}, {1, 1}, {1, 0}}));
        // The two equal forward alignments of chunk 0 keep their order.
        const MA* first_forward = rp.gv_result_first->next;
        EXPECT_LT(first_forward->left_score, first_forward->next->left_score);
    }
}

TEST_F(MergeLists, OneStrandComesBackUnchanged)
{
    request(70);
    feature forward, none;
    // The scores increase and no sort is called, so any reordering by the merge would show.
    fill(forward, {{0, 0, false, 5}, {0, 1, false, 9}}, 0, false);
    fill(none, {}, 0, true);
    MA* head = forward.ma_first;
    MA* tail = forward.ma_last;
    list_MA only = MergeSort_forward_reverse(&forward, &none);
    EXPECT_EQ(only.first, head);
    EXPECT_EQ(only.last, tail);
    EXPECT_EQ(head->next, tail);
    // The alignments now belong to the returned list; the feature must not keep a second head to
    // them.
    EXPECT_EQ(forward.ma_first, nullptr);

    fill(forward, {{0, 0, false, 5}}, 0, false);
    head = forward.ma_first;
    // A strand that was not searched may be passed as a null feature, not only as an empty one.
    only = MergeSort_forward_reverse(nullptr, &forward);
    EXPECT_EQ(only.first, head);
}

TEST_F(MergeLists, NegativeKeysMergeInTheSortOrder)
{
    // Key 2 is never positive: -250 before -500 before -1000, zeros last, across strands too.
    request(2);
    feature forward, reverse;
    fill(forward, {}, 0, false);
    fill(reverse, {}, 0, true);
    for (auto [f, values] : {std::pair<feature*, std::vector<float>>{&forward, {0.0f, -0.5f}},
                             std::pair<feature*, std::vector<float>>{&reverse, {-1.0f, -0.25f, 0.0f}}}) {
        for (float v : values) {
            MA& ma = store.emplace_back();
            // These fractions are exact in binary, so times 1000 they give exactly -250, -500 and
            // -1000.
            ma.mutual_info = v;
            if (f->ma_first == nullptr)
                f->ma_first = &ma;
            else
                f->ma_last->next = &ma;
            f->ma_last = &ma;
        }
        Sort_feature_MAList(f);
    }
    // After -250 and -500 have left, the heads are 0 and -1000. A plain signed comparison would
    // take 0 first; the merge has to use the order of the radix sort, where -1000 leads.
    const list_MA merged = MergeSort_forward_reverse(&forward, &reverse);
    std::vector<int64_t> keys;
    for (const MA* a = merged.first; a != nullptr; a = a->next)
        keys.push_back(key_mutual_info(a));
    EXPECT_EQ(keys, (std::vector<int64_t>{-250, -500, -1000, 0, 0}));
}

}  // namespace
