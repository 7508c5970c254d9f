// Grouping: link values, joins at the end of the window, the runs of one
// second-file chunk, the window passes, the partner tables and the tree.
#include "postprocess/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "alignment/stats_pass.h"
#include "common/directtable.h"
#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "search/tuple_pool.h"

#include "run_parameters_guard.h"

namespace {

// Input form of one alignment for add(). The tuples are given by their starts in both files and a
// size, in list order; chunk2 is the second-file chunk the alignment lies in.
struct ma_spec {
    int64_t start1, start2, end1, end2, score, chunk2;
    std::vector<std::array<int64_t, 3>> tuples;  // {start1, start2, size}
};

// What a test compares after grouping. It leaves out chunk2, and the defaulted equality also
// compares the tuples in order, so a tuple cut or moved by a join shows up as a difference.
struct ma_result {
    int64_t start1, start2, end1, end2, score;
    std::vector<std::array<int64_t, 3>> tuples;
    bool operator==(const ma_result&) const = default;
};

// Found by argument-dependent lookup when googletest prints a failed comparison, so it has to stay
// in the namespace of ma_result. Ends are exclusive, hence the half-open brackets.
std::ostream& operator<<(std::ostream& out, const ma_result& r)
{
    out << "[" << r.start1 << "," << r.end1 << ")x[" << r.start2 << "," << r.end2 << ") score " << r.score
        << " tuples";
    for (const auto& t : r.tuples)
        out << " {" << t[0] << "," << t[1] << "," << t[2] << "}";
    return out;
}

class Grouping : public ::testing::Test {
protected:
    // Also called by hand between the rows of a table-driven test, so it must bring back the whole
    // starting state: empty list, zero counters, default scores and window settings.
    void SetUp() override
    {
        // The feature is static and made once for all tests of the fixture; what a test leaves in
        // it is cleared below rather than by building a new one.
        if (f == nullptr)
            f = InitFeature();
        f->ma_first = f->ma_last = nullptr;
        f->nb_grouping_tests = f->nb_align_linked = f->nb_align_postpros = 0;
        rp.matrix_abs_max = 5;
        rp.gp_gap_open = -16;
        rp.gp_gap_extend = -4;
        rp.delta = 6;
        rp.gp_window_min = 64;
        rp.gp_window_max = 65536;
        rp.gp_window_coef = 16.0;
        // A fixed seed gives the same letters on every run.
        std::mt19937 gen(7);
        first.resize(3000);
        for (auto& letter : first)
            letter = static_cast<uint8_t>(gen() % 4);
        // The second file is a copy of the first, so alignments on diagonal 0 match everywhere.
        // Its data stays 3000 letters long whatever size set_second() declares, which lets a test
        // state 1000 or 1001 without touching the letters.
        second_file.data = first;
        set_second(1000, {0});
        // Both pointers below lead into the fixture object, which is new for each test while f and
        // rp outlive it, so they are set again here, after the vector has its final length.
        f->seq = first.data();
        f->seq_len = static_cast<int64_t>(first.size());
        rp.gv_second = &second_file;
    }

    void TearDown() override
    {
        for (MA* a = f->ma_first; a != nullptr;) {
            // The successor is read first because the alignment may not be touched once it is
            // released.
            MA* next = a->next;
            ReleaseMA(f, a);
            a = next;
        }
        f->ma_first = f->ma_last = nullptr;
    }

    // The second file: `size` letters, chunks starting at `starts`.
    void set_second(int64_t size, std::vector<int64_t> starts)
    {
        second_file.size = size;
        second_file.nbchunks = static_cast<int64_t>(starts.size());
        second_file.chunkstart = starts;
        second_file.chunksize.clear();
        // A chunk ends where the next one starts, the last one at the end of the file: size 1000
        // with starts 0 and 500 gives two chunks of 500.
        for (size_t i = 0; i < starts.size(); i++)
            second_file.chunksize.push_back((i + 1 < starts.size() ? starts[i + 1] : size) - starts[i]);
    }

    // Appends an alignment to the feature's list, so the order of the calls is the order
    // regroup_feature() meets. Statistics are not computed here; a test that needs them does it
    // itself.
    MA* add(const ma_spec& s)
    {
        auto* ma = new MA;
        ma->start1 = s.start1;
        ma->start2 = s.start2;
        ma->end1 = s.end1;
        ma->end2 = s.end2;
        ma->score = s.score;
        ma->chunk2 = s.chunk2;
        // link points at the pointer to fill next, first the head and then the next field of the
        // tuple just made, so the first tuple needs no special case. A tuple is stored by its end
        // in the second file, its diagonal start2 - start1 and its size.
        tuple** link = &ma->tuples;
        for (const auto& t : s.tuples) {
            *link = CreateTuple(f, t[1] + t[2], t[1] - t[0], t[2]);
            link = &(*link)->next;
        }
        if (f->ma_first == nullptr)
            f->ma_first = ma;
        else
            f->ma_last->next = ma;
        f->ma_last = ma;
        return ma;
    }

    // Reads the feature's list back in the form of ma_result, undoing the conversion of add().
    std::vector<ma_result> list() const
    {
        std::vector<ma_result> out;
        for (const MA* a = f->ma_first; a != nullptr; a = a->next) {
            ma_result r{a->start1, a->start2, a->end1, a->end2, a->score, {}};
            for (const tuple* t = a->tuples; t != nullptr; t = t->next) {
                // Starts are recovered from the stored end: {999, 997, 3} is kept as end2 1000,
                // diagonal -2, size 3, and gives 1000 + 2 - 3 = 999 and 1000 - 3 = 997.
                const int64_t end2 = t->end2.load();
                r.tuples.push_back({end2 - t->diag - t->size, end2 - t->size, t->size});
            }
            out.push_back(r);
        }
        return out;
    }

    // As a member it is constructed before SetUp() and destroyed after TearDown(), so its lifetime
    // spans the changes made to rp in a test.
    run_parameters_guard rp_guard;
    test_substitution_table table;
    static inline feature* f = nullptr;
    std::vector<uint8_t> first;
    dna_file second_file;
};

// The storage a test tree kept on its free lists.
void free_storage(diagonal_tree& tree)
{
    // Free nodes are chained through child[0] and free records through next; the link is read
    // before the delete. Nodes and records still in use are not reached, so a test must first
    // delete all its records from the tree.
    while (tree.free_nodes != nullptr) {
        diag_node* n = tree.free_nodes;
        tree.free_nodes = n->child[0];
        delete n;
    }
    while (tree.free_records != nullptr) {
        prod_and_cust* r = tree.free_records;
        tree.free_records = r->next;
        delete r;
    }
}

// The expected result for an alignment that grouping leaves as it was.
ma_result result_of(const ma_spec& s)
{
    return {s.start1, s.start2, s.end1, s.end2, s.score, s.tuples};
}

TEST_F(Grouping, OverlapCost)
{
    // With matrix_abs_max at 5, a distance of 10 costs 10 * 5 = 50; a negative argument is an
    // overlap, and 3 positions cost 3 * 2 * 5 = 30.
    EXPECT_EQ(overlap_cost(10), -50);
    EXPECT_EQ(overlap_cost(0), 0);
    EXPECT_EQ(overlap_cost(-3), -30);  // twice the largest score per overlapping position
}

// The expected values fit the sum of both scores, less 16 for the opening, 4 per diagonal of shift
// and the overlap_cost() amount. Gap of 10: 200 - 16 - 50 = 134. Last row: 160 - 16 - 2 * 4 - 30 =
// 106. A link needs a value above the scores of the pair, which is why two scores of 30 with 60 -
// 66 = -6 stay apart.
TEST_F(Grouping, JoinsAndRefusals)
{
    const ma_spec a100{100, 100, 200, 200, 100, 0, {{100, 100, 100}}};
    const ma_spec b100{210, 210, 310, 310, 100, 0, {{210, 210, 100}}};
    const ma_spec a30{100, 100, 200, 200, 30, 0, {{100, 100, 100}}};
    const ma_spec b30{210, 210, 310, 310, 30, 0, {{210, 210, 100}}};
    const ma_spec b_overlap{197, 197, 297, 297, 100, 0, {{197, 197, 100}}};
    const ma_spec b_next_chunk{210, 210, 310, 310, 100, 1, {{210, 210, 100}}};
    // A ends at the end of the second file; C continues it on diagonal +2.
    const ma_spec a_end{900, 900, 1000, 1000, 100, 0, {{900, 900, 100}}};
    // It overlaps the producer by 3 positions in the second file. Cutting those 3 off its only
    // tuple leaves {1002, 1000, 0}: an empty tuple that stays in the list.
    const ma_spec c_end{999, 997, 1002, 1000, 60, 0, {{999, 997, 3}}};

    const struct {
        const char* name;
        std::vector<ma_spec> input;
        int64_t second_size;
        std::vector<int64_t> second_starts;
        std::vector<ma_result> expected;
        int64_t linked;
    } cases[] = {
        {"gap of 10 on one diagonal: v = 134 > 100, joined with score 134",
         {a100, b100},
         1000,
         {0},
         {{100, 100, 310, 310, 134, {{100, 100, 100}, {210, 210, 100}}}},
         1},
        {"scores 30: v = -6 is not above 30, no link", {a30, b30}, 1000, {0}, {result_of(a30), result_of(b30)}, 0},
        {"overlap of 3 costs 30: v = 154; the customer's tuple is cut where the producer ends",
         {a100, b_overlap},
         1000,
         {0},
         {{100, 100, 297, 297, 154, {{100, 100, 100}, {200, 200, 97}}}},
         1},
        {"alignments of different second-file chunks are never joined",
         {a100, b_next_chunk},
         1000,
         {0, 500},
         {result_of(a100), result_of(b_next_chunk)},
         0},
        {"an alignment reaching the end of a single-chunk second file never leaves the window",
         {a_end, c_end},
         1000,
         {0},
         {result_of(a_end), result_of(c_end)},
         0},
        {"one position more in the file and the same pair is joined (v = 106)",
         {a_end, c_end},
         1001,
         {0},
         {{900, 900, 1002, 1000, 106, {{900, 900, 100}, {1002, 1000, 0}}}},
         1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // googletest runs the fixture's SetUp() once per test, so each row releases the previous
        // row's alignments and starts afresh. The chunk layout comes after SetUp(), which would
        // overwrite it.
        TearDown();
        SetUp();
        set_second(tc.second_size, tc.second_starts);
        for (const auto& s : tc.input)
            add(s);
        regroup_feature(f);
        EXPECT_EQ(list(), tc.expected);
        EXPECT_EQ(f->nb_align_linked, tc.linked);
        // A join can remove the last alignment of the list; ma_last must then name the one that is
        // really at the end, since add() and later code append through it.
        EXPECT_EQ(f->ma_last->next, nullptr);
        EXPECT_EQ(f->ma_last, [&] {
            MA* a = f->ma_first;
            while (a->next != nullptr)
                a = a->next;
            return a;
        }());
    }
}

TEST_F(Grouping, PassesAndTheirCounters)
{
    add({100, 100, 200, 200, 100, 0, {{100, 100, 100}}});
    add({210, 210, 310, 310, 100, 0, {{210, 210, 100}}});
    // The gap of 10 already fits the first window of 64, so the link is made in that pass and the
    // count is 2 + 1 + 1 = 4. The next size, 262144, is above the maximum of 65536.
    regroup_feature(f);
    // Windows 64, 1024, 16384: two alignments in the first pass, the joined one in the others.
    EXPECT_EQ(f->nb_align_postpros, 4);
    EXPECT_EQ(f->nb_align_linked, 1);
    EXPECT_GT(f->nb_grouping_tests, 0);
}

// The pair is the one that joins under the default settings, so an unchanged list shows that no
// pass ran, and the zero counters confirm it.
TEST_F(Grouping, DisabledOrEmptyWindowRangeLeavesTheList)
{
    const struct {
        const char* name;
        int64_t window_min, window_max;
        double coef;
    } cases[] = {
        {"-w 0", 64, 65536, 0.0},
        {"-w 1", 64, 65536, 1.0},
        {"-W 100,50: minimum above maximum, no pass", 100, 50, 16.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TearDown();
        SetUp();
        rp.gp_window_min = tc.window_min;
        rp.gp_window_max = tc.window_max;
        rp.gp_window_coef = tc.coef;
        const ma_spec a{100, 100, 200, 200, 100, 0, {{100, 100, 100}}};
        const ma_spec b{210, 210, 310, 310, 100, 0, {{210, 210, 100}}};
        add(a);
        add(b);
        regroup_feature(f);
        EXPECT_EQ(list(), (std::vector<ma_result>{result_of(a), result_of(b)}));
        EXPECT_EQ(f->nb_align_postpros, 0);
        EXPECT_EQ(f->nb_grouping_tests, 0);
    }
}

// The first window is the minimum itself; next_window() then changes w in place and returns false
// when no further size fits. For 0 to 6 with 1.5: 0 does not grow and becomes 1, 1.5 truncates to
// 1 and becomes 2, then 3, 4 and 6; 9 is too large.
TEST(GroupingWindows, GrowthOfThePasses)
{
    const struct {
        int64_t window_min, window_max;
        double coef;
        std::vector<int64_t> expected;
    } cases[] = {
        {64, 65536, 16.0, {64, 1024, 16384}},
        {0, 6, 1.5, {0, 1, 2, 3, 4, 6}},  // a size that does not grow goes up by one
        {100, 50, 16.0, {}},
        {2147483647, 2147483647, 1e16, {2147483647}},  // no size beyond the -W range
        {1, 2147483647, 1e16, {1}},
    };
    for (const auto& tc : cases) {
        std::vector<int64_t> sizes;
        // The condition covers a minimum above the maximum, where no size is expected at all.
        for (int64_t w = tc.window_min; w <= tc.window_max;) {
            sizes.push_back(w);
            if (!next_window(w, tc.window_max, tc.coef))
                break;
        }
        EXPECT_EQ(sizes, tc.expected) << tc.window_min << "," << tc.window_max << " coef " << tc.coef;
    }
}

TEST_F(Grouping, JoinedAlignmentGetsItsStatisticsAgain)
{
    // A transition inside the producer, a transversion inside the customer.
    second_file.data = first;
    // Letter codes are A 0, C 1, G 2, T 3. Flipping bit 1 swaps A with G and C with T, a
    // transition; adding 1 modulo 4 on the next line always changes between purine and pyrimidine,
    // a transversion.
    second_file.data[150] = static_cast<uint8_t>(first[150] ^ 2);
    second_file.data[260] = static_cast<uint8_t>((first[260] + 1) % 4);
    MA* a = add({100, 100, 200, 200, 100, 0, {{100, 100, 100}}});
    MA* b = add({210, 210, 310, 310, 100, 0, {{210, 210, 100}}});
    for (MA* ma : {a, b}) {
        reset_alignment_stats(ma, f);
        alignment_SG_stats_MA(f->seq, second_file.data.data(), ma, f);
    }
    // Marker values that differ between the two alignments and are exact in binary, so that plain
    // equality can tell whose measures survived.
    a->entropy = 4.5f;
    a->mutual_info = -0.25f;
    b->entropy = 3.0f;
    ASSERT_EQ(a->transitions + a->transversions, 1);
    ASSERT_EQ(b->transitions + b->transversions, 1);

    // b is absorbed here and leaves the list, so only a is read afterwards. The 10 letters between
    // the tuples are equal in both files and add no substitution.
    regroup_feature(f);
    ASSERT_EQ(f->ma_first, a);
    ASSERT_EQ(a->next, nullptr);
    EXPECT_EQ(a->transitions, 1);
    EXPECT_EQ(a->transversions, 1);
    EXPECT_EQ(a->gap_cols, 0);
    EXPECT_EQ(a->entropy, 4.5f);  // the producer's measures stay
    EXPECT_EQ(a->mutual_info, -0.25f);
}

TEST(GroupingTables, KeepTheFourBestWithOlderFirstOnTies)
{
    prod_and_cust owner, p[6];
    // Evicting a partner from a producer table also removes the owner from that partner's customer
    // table, so these tables must start empty.
    for (auto& r : p)
        r.customer = {};
    table_MA& t = owner.producer;
    EXPECT_TRUE(table_MA_add(t, 50, &p[0], &owner, true));
    EXPECT_TRUE(table_MA_add(t, 70, &p[1], &owner, true));
    EXPECT_TRUE(table_MA_add(t, 50, &p[2], &owner, true));
    EXPECT_TRUE(table_MA_add(t, 60, &p[3], &owner, true));
    ASSERT_EQ(t.n, 4);
    // Values run downwards, 70, 60, 50, 50, and of the two equal ones p[0] comes first because it
    // was added first.
    EXPECT_EQ(std::vector<prod_and_cust*>(t.partner, t.partner + 4),
              (std::vector<prod_and_cust*>{&p[1], &p[3], &p[0], &p[2]}));

    // Full: a value not above the last is refused.
    EXPECT_FALSE(table_MA_add(t, 50, &p[4], &owner, true));
    // A better one evicts the last, whose side of the pairing is dropped.
    table_MA_add(p[2].customer, 50, &owner, &p[2], false);
    // Only p[2] was given its side of the pairing, as it is the one evicted: 65 goes in after 70
    // and pushes the younger 50 out.
    EXPECT_TRUE(table_MA_add(t, 65, &p[5], &owner, true));
    EXPECT_EQ(std::vector<prod_and_cust*>(t.partner, t.partner + 4),
              (std::vector<prod_and_cust*>{&p[1], &p[5], &p[3], &p[0]}));
    EXPECT_EQ(std::vector<int64_t>(t.value, t.value + 4), (std::vector<int64_t>{70, 65, 60, 50}));
    EXPECT_EQ(p[2].customer.n, 0);

    // Removing from the middle closes the gap and keeps the order of the rest.
    table_MA_delete(t, &p[5]);
    EXPECT_EQ(std::vector<prod_and_cust*>(t.partner, t.partner + t.n),
              (std::vector<prod_and_cust*>{&p[1], &p[3], &p[0]}));
}

TEST(GroupingTables, DeletingAnAbsentPartnerWarns)
{
    prod_and_cust owner, other;
    testing::internal::CaptureStderr();
    // An absent partner gives a warning and not an abort, and the count of the empty table must
    // not drop below zero.
    table_MA_delete(owner.customer, &other);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"table_MA_delete() element not found\" \n");
    EXPECT_EQ(owner.customer.n, 0);
}

// Runs random inserts and deletes on the tree and on a plain multimap, then compares the two.
// Diagonals lie between -200 and 199, so 3000 alignments share at most 400 keys and many nodes
// hold lists of several records.
TEST(DiagonalTree, StaysBalancedAndSortedUnderInsertAndDelete)
{
    diagonal_tree tree;
    std::mt19937 gen(11);
    // Sized once at the start, because the records keep pointers to these elements and a growing
    // vector would move them.
    std::vector<MA> mas(3000);
    std::vector<prod_and_cust*> live;
    std::multimap<int64_t, prod_and_cust*> model;
    for (size_t i = 0; i < mas.size(); i++) {
        mas[i].end2 = static_cast<int64_t>(gen() % 5000);
        mas[i].end1 = mas[i].end2 + static_cast<int64_t>(gen() % 400) - 200;
        prod_and_cust* r = tree_insert_MA(tree, &mas[i]);
        live.push_back(r);
        model.emplace(mas[i].end1 - mas[i].end2, r);
        if (gen() % 3 == 0) {
            const size_t k = gen() % live.size();
            prod_and_cust* gone = live[k];
            live.erase(live.begin() + static_cast<long>(k));
            // Several records can share a diagonal, so the entry is found by its pointer; erasing
            // by key would drop the others too.
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->second == gone) {
                    model.erase(it);
                    break;
                }
            // tree_q_delete() unlinks the record and free_record() hands its storage back to the
            // tree, so live and model have to forget it before.
            free_record(tree, tree_q_delete(tree, gone));
        }
    }
    // Distinct keys in increasing order through the neighbour links.
    std::vector<int64_t> keys, expected_keys;
    // The multimap is sorted by key, so comparing with the last key kept is enough to drop
    // repeats.
    for (const auto& [key, rec] : model)
        if (expected_keys.empty() || expected_keys.back() != key)
            expected_keys.push_back(key);
    // No key is below INT64_MIN, so the nearest node must be the lowest, from which the higher
    // links reach all the others.
    const diag_node* lowest = nearest_node(tree, INT64_MIN);
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(lowest->lower, nullptr);
    for (const diag_node* n = lowest; n != nullptr; n = n->higher) {
        keys.push_back(n->key);
        for (const prod_and_cust* r = n->first; r != nullptr && r->next != nullptr; r = r->next)
            EXPECT_LE(r->ma->end2, r->next->ma->end2);
    }
    EXPECT_EQ(keys, expected_keys);
    // An AVL tree of n nodes is at most 1.44 log2(n) + 2 levels deep.
    EXPECT_LE(tree_height(tree.root), 1.44 * std::log2(static_cast<double>(keys.size())) + 2);
    // A node has to go when its last record does; otherwise the root would not end up null.
    for (prod_and_cust* r : live)
        free_record(tree, tree_q_delete(tree, r));
    EXPECT_EQ(tree.root, nullptr);
    free_storage(tree);
}

// All three lie on diagonal 0. The list is sorted by end2, so b with 50 goes before a although
// inserted later, while c, equal to a at 100, goes after it.
TEST(DiagonalTree, EqualEndsKeepInsertionOrderInADiagonalList)
{
    diagonal_tree tree;
    MA a, b, c;
    a.end2 = 100;
    a.end1 = 100;
    b.end2 = 50;
    b.end1 = 50;
    c.end2 = 100;
    c.end1 = 100;
    prod_and_cust* ra = tree_insert_MA(tree, &a);
    prod_and_cust* rb = tree_insert_MA(tree, &b);
    prod_and_cust* rc = tree_insert_MA(tree, &c);
    EXPECT_EQ(ra->node, rc->node);
    EXPECT_EQ(ra->node->first, rb);
    EXPECT_EQ(rb->next, ra);
    EXPECT_EQ(ra->next, rc);
    for (prod_and_cust* r : {ra, rb, rc})
        free_record(tree, tree_q_delete(tree, r));
    EXPECT_EQ(tree.root, nullptr);
    free_storage(tree);
}

}  // namespace
