// The feature's pool of tuples and tuple lists: records come back only
// through ReclaimReleased, releases may come from another thread (the chain
// thread) as long as it is joined before the reclaim.
#include "search/tuple_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "search_setup.h"

namespace {

TEST(TuplePool, NewRecordsAreBlank)
{
    feature* f = new_test_feature();
    tuple* t = CreateTuple(f, 120, 40, 12);
    EXPECT_EQ(t->end2.load(), 120);
    EXPECT_EQ(t->diag, 40);
    EXPECT_EQ(t->size, 12);
    EXPECT_EQ(t->next, nullptr);
    tuple_list* l = CreateTupleList(f);
    EXPECT_EQ(l->next.load(), nullptr);
    EXPECT_EQ(l->tuples, nullptr);

    // A reused record is blank again.
    t->next = CreateTuple(f, 1, 1, 1);
    l->tuples = t;
    l->next = CreateTupleList(f);
    ReleaseTuple(f, t->next);
    t->next = nullptr;
    ReleaseTupleList(f, l->next);
    ReclaimReleased(f);
    tuple* again = CreateTuple(f, 7, 8, 9);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(again->end2.load(), 7);
    tuple_list* list_again = CreateTupleList(f);
    EXPECT_EQ(list_again->next.load(), nullptr);
    EXPECT_EQ(list_again->tuples, nullptr);
}

TEST(TuplePool, ReleasedRecordsWaitForTheReclaim)
{
    feature* f = new_test_feature();
    tuple* a = CreateTuple(f, 1, 0, 1);
    tuple* b = CreateTuple(f, 2, 0, 1);
    a->next = b;
    ReleaseTupleChain(f, a);

    // Not yet reusable: the releasing thread may still be running.
    std::set<tuple*> fresh;
    for (int k = 0; k < 4; k++)
        fresh.insert(CreateTuple(f, 0, 0, 0));
    EXPECT_EQ(fresh.count(a) + fresh.count(b), 0u);

    ReclaimReleased(f);
    std::set<tuple*> reused{CreateTuple(f, 0, 0, 0), CreateTuple(f, 0, 0, 0)};
    EXPECT_EQ(reused, (std::set<tuple*>{a, b}));
}

TEST(TuplePool, ListReleaseTakesItsTuples)
{
    feature* f = new_test_feature();
    tuple_list* l = CreateTupleList(f);
    tuple* a = CreateTuple(f, 1, 0, 1);
    tuple* b = CreateTuple(f, 2, 0, 1);
    l->tuples = a;
    a->next = b;
    ReleaseTupleList(f, l);
    ReclaimReleased(f);
    EXPECT_EQ(CreateTupleList(f), l);
    std::set<tuple*> reused{CreateTuple(f, 0, 0, 0), CreateTuple(f, 0, 0, 0)};
    EXPECT_EQ(reused, (std::set<tuple*>{a, b}));
}

TEST(TuplePool, ReleasesFromAnotherThreadAreReclaimedAfterTheJoin)
{
    feature* f = new_test_feature();
    std::vector<tuple_list*> lists;
    for (int k = 0; k < 3000; k++) {
        tuple_list* l = CreateTupleList(f);
        l->tuples = CreateTuple(f, k, 0, 1);
        l->tuples->next = CreateTuple(f, k + 1, 0, 1);
        lists.push_back(l);
    }
    // The chain thread releases half while the strand worker keeps creating.
    std::thread chain_thread([&] {
        for (size_t k = 0; k < lists.size(); k += 2)
            ReleaseTupleList(f, lists[k]);
    });
    std::vector<tuple*> created;
    for (int k = 0; k < 5000; k++)
        created.push_back(CreateTuple(f, k, 0, 1));
    chain_thread.join();
    ReclaimReleased(f);

    // Every released record comes back, and none of them was handed out twice.
    std::set<tuple*> live(created.begin(), created.end());
    for (size_t k = 1; k < lists.size(); k += 2) {
        live.insert(lists[k]->tuples);
        live.insert(lists[k]->tuples->next);
    }
    for (int k = 0; k < 3000; k++) {
        tuple* t = CreateTuple(f, 0, 0, 0);
        EXPECT_EQ(live.count(t), 0u);
        live.insert(t);
    }
    std::set<tuple_list*> kept(lists.begin(), lists.end());
    for (int k = 0; k < 1500; k++)
        EXPECT_EQ(kept.count(CreateTupleList(f)), 1u);
}

// The pools of a split scan's ranges share their free records: what one pool
// frees serves another before it allocates, in chains given and taken whole,
// and every record comes back to the pool that takes the spares at the end.
TEST(TuplePool, SpareRecordsServeThePoolsThatShareThem)
{
    feature* f = new_test_feature();
    feature* g = new_test_feature();
    const auto released_chain = [](feature* owner, int n) {
        std::set<tuple*> made;
        tuple* first = nullptr;
        for (int k = 0; k < n; k++) {
            tuple* t = CreateTuple(owner, k, 0, 1);
            t->next = first;
            first = t;
            made.insert(t);
        }
        ReleaseTupleChain(owner, first);
        ReclaimReleased(owner);
        return made;
    };
    // Takes as many records from owner's pool as `expected` holds: they must
    // be those, and no block is allocated while the spares last.
    const auto takes_exactly = [](feature* owner, const std::set<tuple*>& expected) {
        const int64_t bytes = PoolBytesOf(owner);
        std::set<tuple*> taken;
        for (size_t k = 0; k < expected.size(); k++)
            taken.insert(CreateTuple(owner, 0, 0, 0));
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(PoolBytesOf(owner), bytes) << "no block allocated while the spares had records";
        return taken;
    };
    spare_records* spares = CreateSpareRecords();
    // Two chains of f's (the second released onto a free list that still
    // holds the first: the free list's end must follow).
    std::set<tuple*> from_f = released_chain(f, 5);
    for (tuple* t : released_chain(f, 3))
        from_f.insert(t);
    PutSpareRecords(f, spares);
    ShareSpareRecords(g, spares);
    const std::set<tuple*> taken = takes_exactly(g, from_f);
    EXPECT_EQ(from_f.count(CreateTuple(g, 0, 0, 0)), 0u) << "the spares are spent: a fresh record";
    ShareSpareRecords(g, nullptr);

    // Back the other way, all at once.
    tuple* first = nullptr;
    for (tuple* t : taken) {
        t->next = first;
        first = t;
    }
    ReleaseTupleChain(g, first);
    ReclaimReleased(g);
    PutSpareRecords(g, spares);
    TakeSpareRecords(f, spares);
    takes_exactly(f, taken);
    DeleteSpareRecords(spares);
}

TEST(TuplePool, ReleaseMAGivesBackItsTuples)
{
    setup_search_parameters();
    feature* f = new_test_feature();
    tuple_list* l = CreateTupleList(f);
    tuple* a = CreateTuple(f, 10, 0, 5);
    tuple* b = CreateTuple(f, 20, 0, 5);
    l->tuples = a;
    a->next = b;
    MA* ma = CreateMA(5, 5, 20, 20, 0, 0, 3.0, l, nullptr, a, b, 50, f);
    f->ma_first = f->ma_last = nullptr;
    ReleaseMA(f, ma);
    ReclaimReleased(f);
    std::set<tuple*> reused{CreateTuple(f, 0, 0, 0), CreateTuple(f, 0, 0, 0)};
    EXPECT_EQ(reused, (std::set<tuple*>{a, b}));
}

}  // namespace
