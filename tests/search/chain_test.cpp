// Chaining of a closed tuple list into MAs: joins, jumps, overlap trimming,
// closing of chains, the score and entropy tests, the order check; and the
// record operations it uses (CreateMA, DeleteTuples, RemoveTupleList).
#include "search/chain.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "search/tuple_pool.h"
#include "search_setup.h"

namespace {

// Letters with no long repeat; regions shared by both sequences are cut from it.
const std::string random_text =
    "GCTAAAGACAATTACATAACATACACGTCAGCACGAAACTTGTTGGCCCAGTGTGAATCGCTTAAGGGTTAAGTAAGTGTGATGCATACGCCTTTACTTGCT"
    "GTGTCCACCCCATCGGACTGGCATTTTTATTACACTCAGAAACAGAACTCGGGTAATTTTGACAGGTCACGCAGAGGCGCGCCCTCCTGAAGTGCGTGGACAC"
    "TCGCTATGAATCTCTGATTTACCCACTCTGCCAAA";

constexpr int64_t L = 400;

// A region written at `pos` into the first sequence, the second, or both
// (the same positions: diagonal 0).
struct region {
    int64_t pos;
    std::string text;
    bool in1 = true, in2 = true;
};

// A tuple by its second-sequence end, first-sequence end and size.
struct tuple_spec {
    int64_t end2, end1, size;
};

// An MA's ends, score and tuples as (end2, diag, size), diag free of the offset.
struct ma_spec {
    int64_t start1, start2, end1, end2, score;
    std::vector<std::array<int64_t, 3>> tuples;
};

struct chain_case {
    const char* name;
    std::vector<region> regions;
    std::vector<tuple_spec> tuples;
    int64_t min_ungapped;
    double entropy;
    std::vector<ma_spec> mas;
    std::string messages;
    int64_t matrix_abs_max = -1;  // -1: the table's own
};

std::string text_at(int64_t from, int64_t n)
{
    return random_text.substr(static_cast<size_t>(from), static_cast<size_t>(n));
}

const char order_warning[] =
    "* Warning : \"negative gap size in RESOLVE_OVERLAPS\" \n"
    "\t tuple : [(TBL:     -250,TEL:     -190),(TBR:      150,TBL:      210)] \t diag :       400 \t size :        60 \n"
    "\t tuple : [(TBL:     -300,TEL:     -280),(TBR:      100,TBL:      120)] \t diag :       400 \t size :        20 \n";

std::vector<chain_case> chain_cases()
{
    return {
        {"tuples scoring 0 or less are dropped", {}, {{170, 170, 20}, {250, 250, 20}}, 20, 2.8, {}, ""},
        {"one tuple gives one MA", {{150, text_at(0, 60)}}, {{210, 210, 60}}, 20, 2.8,
         {{150, 150, 210, 210, 300, {{210, 0, 60}}}}, ""},
        // Overlap 10: both tuples lose gp_span_min (12) bases, the first at its
        // end, the second at its start. Score 150 + 200 - 116 (overlap penalty).
        {"overlap below span_min", {{150, text_at(0, 60)}}, {{180, 180, 30}, {210, 210, 40}}, 20, 2.8,
         {{150, 150, 210, 210, 234, {{168, 0, 18}, {210, 0, 28}}}}, ""},
        // Overlap 15: both lose 15 bases. Score 200 + 275 - 166.
        {"overlap above span_min", {{150, text_at(0, 80)}}, {{190, 190, 40}, {230, 230, 55}}, 20, 2.8,
         {{150, 150, 230, 230, 309, {{175, 0, 25}, {230, 0, 40}}}}, ""},
        // Five mismatches between the tuples: 150 + 150 - 20.
        {"gap bridged", {{150, text_at(0, 30)}, {185, text_at(40, 30)}}, {{180, 180, 30}, {215, 215, 30}}, 20, 2.8,
         {{150, 150, 215, 215, 280, {{180, 0, 30}, {215, 0, 30}}}}, ""},
        // N (ten A's on diagonal 3) would join, but M after it bridges better
        // from C: N is dropped and C joins M over a gap scoring 10.
        {"jump over a weaker tuple",
         {{150, text_at(0, 30)}, {185, "AAAAAAAAAA", false, true}, {200, text_at(60, 50)}},
         {{180, 180, 30}, {195, 192, 10}, {250, 250, 50}}, 20, 2.8,
         {{150, 150, 250, 250, 410, {{180, 0, 30}, {250, 0, 50}}}}, ""},
        // C (ten A's on diagonal 3) joined P; N, on P's diagonal, overlaps C and
        // scores less, but follows P better: N takes C's place. The ten A's of
        // the second sequence then extend the MA by 5 matches.
        {"swap the last tuple",
         {{150, text_at(0, 30)}, {181, repeat("A", 14), false, true}},
         {{180, 180, 30}, {195, 192, 10}, {190, 190, 9}}, 20, 2.8,
         {{150, 150, 195, 195, 216, {{180, 0, 30}, {190, 0, 9}}}}, ""},
        // N lies far off (on diagonal -10, 120 bases on): the chain skips it for
        // M, five mismatches after C.
        {"skip a tuple",
         {{150, text_at(0, 30)}, {185, text_at(40, 30)}, {310, text_at(200, 10), true, false},
          {300, text_at(200, 10), false, true}},
         {{180, 180, 30}, {310, 320, 10}, {215, 215, 30}}, 20, 2.8,
         {{150, 150, 215, 215, 280, {{180, 0, 30}, {215, 0, 30}}}}, ""},
        // The second tuple scores better: the first chain is closed, and kept
        // only when its score passes min_ungapped_score.
        {"better tuple closes a passing chain", {{150, text_at(0, 20)}, {300, text_at(100, 40)}},
         {{170, 170, 20}, {340, 340, 40}}, 50, 2.8,
         {{150, 150, 170, 170, 100, {{170, 0, 20}}}, {300, 300, 340, 340, 200, {{340, 0, 40}}}}, ""},
        {"better tuple closes a failing chain", {{150, text_at(0, 20)}, {300, text_at(100, 40)}},
         {{170, 170, 20}, {340, 340, 40}}, 150, 2.8, {{300, 300, 340, 340, 200, {{340, 0, 40}}}}, ""},
        // A weaker tuple that does not join becomes an MA of its own, taken out
        // after the current chain's last tuple; the chain goes on.
        {"weaker tuple stands alone", {{150, text_at(0, 40)}, {300, text_at(100, 20)}},
         {{190, 190, 40}, {320, 320, 20}}, 50, 2.8,
         {{300, 300, 320, 320, 100, {{320, 0, 20}}}, {150, 150, 190, 190, 200, {{190, 0, 40}}}}, ""},
        // A homopolymer has entropy 0: no MA whatever the score, even with -e 0.
        {"homopolymer", {{150, repeat("A", 60), false, true}}, {{210, 210, 60}}, 20, 2.8, {}, ""},
        {"homopolymer with -e 0", {{150, repeat("A", 60), false, true}}, {{210, 210, 60}}, 20, 0.0, {}, ""},
        // With no overlap penalty from the matrix, the second tuple (wholly
        // before the first) is joined: the order check drops it and restarts.
        {"order check", {{100, text_at(100, 20)}, {150, text_at(0, 60)}}, {{210, 210, 60}, {120, 120, 20}}, 20, 2.8,
         {{150, 150, 210, 210, 300, {{210, 0, 60}}}}, order_warning, 0},
    };
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup_search_parameters();
        f = new_test_feature();
        f->seq_len = L;
        f->diag_offset = L;  // as in a two-file run
        f->index_chunk = 3;
        f->chain_chunk = 5;
        f->reverse = 1;
    }

    // Tuples are given with diagonals as the scan stores them (offset included).
    tuple* make_tuple(const tuple_spec& t) { return CreateTuple(f, t.end2, t.end2 - t.end1 + f->diag_offset, t.size); }

    tuple_list* make_list(const std::vector<tuple_spec>& specs)
    {
        tuple_list* list = CreateTupleList(f);
        tuple* last = nullptr;
        for (const tuple_spec& s : specs) {
            tuple* t = make_tuple(s);
            (last == nullptr ? list->tuples : last->next) = t;
            last = t;
        }
        return list;
    }

    std::vector<MA*> mas() const
    {
        std::vector<MA*> out;
        for (MA* ma = f->ma_first; ma != nullptr; ma = ma->next)
            out.push_back(ma);
        return out;
    }

    feature* f = nullptr;
};

TEST_F(Chain, ProcessChainOutcomes)
{
    for (const chain_case& c : chain_cases()) {
        SCOPED_TRACE(c.name);
        setup_search_parameters();
        if (c.matrix_abs_max >= 0)
            rp.matrix_abs_max = c.matrix_abs_max;
        rp.gp_entropy = c.entropy;
        f->ma_first = f->ma_last = nullptr;
        f->nb_align_detected = 0;
        f->min_ungapped_score = c.min_ungapped;

        // Background: A against C everywhere, so that nothing extends.
        std::string s1(L, 'A'), s2(L, 'C');
        for (const region& r : c.regions) {
            if (r.in1)
                s1.replace(static_cast<size_t>(r.pos), r.text.size(), r.text);
            if (r.in2)
                s2.replace(static_cast<size_t>(r.pos), r.text.size(), r.text);
        }
        const std::vector<uint8_t> S1 = coded(s1), S2 = coded(s2);
        f->seq = S1.data();
        tuple_list* list = make_list(c.tuples);

        testing::internal::CaptureStderr();
        ProcessChain(list, S1.data(), L, S2.data(), L, f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(list->tuples, nullptr);

        const std::vector<MA*> got = mas();
        ASSERT_EQ(got.size(), c.mas.size());
        EXPECT_EQ(f->nb_align_detected, static_cast<int64_t>(c.mas.size()));
        for (size_t k = 0; k < got.size(); k++) {
            SCOPED_TRACE(k);
            const MA* ma = got[k];
            const ma_spec& want = c.mas[k];
            EXPECT_EQ(ma->start1, want.start1);
            EXPECT_EQ(ma->start2, want.start2);
            EXPECT_EQ(ma->end1, want.end1);
            EXPECT_EQ(ma->end2, want.end2);
            EXPECT_EQ(ma->score, want.score);
            EXPECT_GT(ma->entropy, c.entropy);
            std::vector<std::array<int64_t, 3>> tuples;
            for (const tuple* t = ma->tuples; t != nullptr; t = t->next)
                tuples.push_back({t->end2.load(), t->diag, t->size});
            EXPECT_EQ(tuples, want.tuples);
        }
        for (MA* ma : got)
            ReleaseMA(f, ma);
        ReclaimReleased(f);
    }
}

TEST_F(Chain, ExtensionsMoveTheEndsOfTheMA)
{
    // The shared region runs ten bases beyond the tuple on both sides: far
    // from the borders the gapped extension finds them (score +50 each side).
    std::string s1(L, 'A'), s2(L, 'C');
    s1.replace(140, 80, text_at(0, 80));
    s2.replace(140, 80, text_at(0, 80));
    const std::vector<uint8_t> S1 = coded(s1), S2 = coded(s2);
    f->min_ungapped_score = 20;
    tuple_list* list = make_list({{210, 210, 60}});
    ProcessChain(list, S1.data(), L, S2.data(), L, f);
    ASSERT_NE(f->ma_first, nullptr);
    const MA* ma = f->ma_first;
    EXPECT_EQ(ma->start1, 140);
    EXPECT_EQ(ma->start2, 140);
    EXPECT_EQ(ma->end1, 220);
    EXPECT_EQ(ma->end2, 220);
    EXPECT_EQ(ma->left_score, 50);
    EXPECT_EQ(ma->right_score, 50);
    EXPECT_EQ(ma->score, 400);
    EXPECT_EQ(f->TUcount[9], 1);  // the extended score, 400, counted once
}

TEST_F(Chain, ChainNearABorderIsExtendedToIt)
{
    // Room of 5 on the left: the gapped extension alone runs, up to the border.
    std::string s1(L, 'A'), s2(L, 'C');
    s1.replace(0, 65, text_at(0, 65));
    s2.replace(0, 65, text_at(0, 65));
    const std::vector<uint8_t> S1 = coded(s1), S2 = coded(s2);
    f->min_ungapped_score = 20;
    tuple_list* list = make_list({{65, 65, 60}});
    ProcessChain(list, S1.data(), L, S2.data(), L, f);
    ASSERT_NE(f->ma_first, nullptr);
    EXPECT_EQ(f->ma_first->start1, 0);
    EXPECT_EQ(f->ma_first->start2, 0);
    EXPECT_EQ(f->ma_first->score, 325);
}

TEST(SegmentEntropy, TrinucleotideEntropyInBits)
{
    struct entropy_case {
        const char* text;
        int64_t start, n;
        double bits;
    };
    const entropy_case cases[] = {
        {"AC", 0, 2, 0.0},          // fewer than three bases
        {"ACGTACGT", 0, 0, 0.0},    // empty
        {"ACG", 0, 3, 0.0},         // one trinucleotide
        {"AAAAAAAA", 0, 8, 0.0},    // homopolymer
        {"NNNNAAAA", 0, 8, 0.0},    // N counts as A
        {"acgtACGT", 0, 8, 1.9182958340544896},  // ACG CGT GTA TAC twice, once, once: case ignored
        {"TTACGTACGT", 2, 8, 1.9182958340544896},
        {"ACGTTGCA", 0, 8, 2.584962500721156},   // six different trinucleotides
    };
    for (const entropy_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<uint8_t> S = coded(c.text);
        EXPECT_NEAR(SegmentEntropy(S.data(), c.start, c.n), c.bits, 1e-12);
    }
}

TEST_F(Chain, CreateMATakesTheRunOutOfTheList)
{
    // t1 -> t2 -> t3 -> t4; the MAs take t2 (after t1), then t1 (at the head).
    tuple_list* list = make_list({{110, 100, 10}, {130, 120, 10}, {150, 140, 10}, {170, 160, 10}});
    tuple* t1 = list->tuples;
    tuple* t2 = t1->next;
    tuple* t3 = t2->next;
    tuple* t4 = t3->next;

    MA* a = CreateMA(90, 100, 140, 150, 3, 4, 3.25, list, t1, t2, t2, 27, f);
    EXPECT_EQ(list->tuples, t1);
    EXPECT_EQ(t1->next, t3);
    EXPECT_EQ(a->tuples, t2);
    EXPECT_EQ(t2->next, nullptr);
    EXPECT_EQ(t2->diag, 10);  // 130 - 120: diag_offset removed

    MA* b = CreateMA(0, 1, 2, 3, 0, 0, 2.5, list, nullptr, t1, t1, 5, f);
    EXPECT_EQ(list->tuples, t3);
    EXPECT_EQ(b->tuples, t1);
    EXPECT_EQ(t1->next, nullptr);
    EXPECT_EQ(t3->next, t4);
    EXPECT_EQ(t3->diag, 10 + L);  // still in the list: offset kept

    EXPECT_EQ(a->start1, 90);
    EXPECT_EQ(a->start2, 100);
    EXPECT_EQ(a->end1, 140);
    EXPECT_EQ(a->end2, 150);
    EXPECT_EQ(a->left_score, 3);
    EXPECT_EQ(a->right_score, 4);
    EXPECT_EQ(a->score, 27);
    EXPECT_FLOAT_EQ(a->entropy, 3.25f);
    EXPECT_EQ(a->chunk1, 3);
    EXPECT_EQ(a->chunk2, 5);
    EXPECT_EQ(a->reverse, 1);
    EXPECT_EQ(f->ma_first, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(f->ma_last, b);
    EXPECT_EQ(f->nb_align_detected, 2);

    // A run of two tuples: both lose the offset.
    MA* c = CreateMA(0, 0, 0, 0, 0, 0, 0.0, list, nullptr, t3, t4, 0, f);
    EXPECT_EQ(list->tuples, nullptr);
    EXPECT_EQ(c->tuples, t3);
    EXPECT_EQ(t3->diag, 10);
    EXPECT_EQ(t4->diag, 10);
    EXPECT_EQ(t4->next, nullptr);
}

TEST_F(Chain, DeleteTuplesRelinksAroundTheRun)
{
    tuple_list* list = make_list({{10, 10, 1}, {20, 20, 1}, {30, 30, 1}, {40, 40, 1}});
    tuple* t1 = list->tuples;
    tuple* t4 = t1->next->next->next;
    DeleteTuples(f, list, t1, t1->next, t1->next->next);
    EXPECT_EQ(t1->next, t4);
    DeleteTuples(f, list, nullptr, t1, t1);
    EXPECT_EQ(list->tuples, t4);
    DeleteTuples(f, list, nullptr, t4, t4);
    EXPECT_EQ(list->tuples, nullptr);
}

TEST_F(Chain, RemoveTupleListMovesTheLastListBack)
{
    tuple_list* head = CreateTupleList(f, "tl");
    tuple_list* a = make_list({{10, 10, 1}});
    tuple_list* b = make_list({{20, 20, 1}, {30, 30, 1}});
    head->next = a;
    a->next = b;
    f->tl_first = head;
    f->tl_last = b;

    RemoveTupleList(f, a, head);  // inside the chain: the last list stays
    EXPECT_EQ(head->next.load(), b);
    EXPECT_EQ(f->tl_last.load(), b);
    RemoveTupleList(f, b, head);  // the last one: the chain ends at its predecessor
    EXPECT_EQ(head->next.load(), nullptr);
    EXPECT_EQ(f->tl_last.load(), head);
}

}  // namespace
