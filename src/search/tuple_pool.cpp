#include "search/tuple_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "common/messages.h"

// Free records that several pools share (see ShareSpareRecords): chains,
// each given whole and taken whole (no walk along records that another core
// wrote last).
template <class Record>
struct spare_list {
    struct chain {
        Record* first;
        Record* last;
    };
    std::mutex lock;
    std::vector<chain> chains;
    // chains.size(), written under the lock: a scan whose free list runs dry
    // looks at it first, so that the scans of a strand do not queue on the
    // lock while the spares are empty (as at the start of a scan).
    std::atomic<size_t> nb_chains{0};
};
struct spare_records {
    spare_list<tuple> tuples;
    spare_list<tuple_list> lists;
};

namespace {

// Records per block: a tuple block is 128 KiB, a list block 64 KiB.
constexpr int64_t block_records = 4096;

std::atomic<int64_t> pool_bytes{0};
std::atomic<int64_t> alignment_bytes{0};

tuple* link_of(tuple* t)
{
    return t->next;
}
void set_link(tuple* t, tuple* next)
{
    t->next = next;
}
tuple_list* link_of(tuple_list* l)
{
    return l->next.load(std::memory_order_relaxed);
}
void set_link(tuple_list* l, tuple_list* next)
{
    l->next.store(next, std::memory_order_relaxed);
}

// A released record also names the one `skip_ahead` places after it in the
// list it joins (or none), in a field that its next taker writes anew, so
// that a take can fetch the record it will take that many takes later: the
// free list's links alone allow one fetch ahead, too late for records last
// written on another core. Only a prefetch reads it.
constexpr int skip_ahead = 8;
tuple* skip_of(tuple* t)
{
    return reinterpret_cast<tuple*>(static_cast<intptr_t>(t->diag));
}
void set_skip(tuple* t, tuple* ahead)
{
    t->diag = static_cast<int64_t>(reinterpret_cast<intptr_t>(ahead));
}
tuple_list* skip_of(tuple_list* l)
{
    return reinterpret_cast<tuple_list*>(l->tuples);
}
void set_skip(tuple_list* l, tuple_list* ahead)
{
    l->tuples = reinterpret_cast<tuple*>(ahead);
}

// Records of one kind: blocks handed out front to back, a free list for the
// strand worker and a returned list for the releasing thread (see the header).
template <class Record>
struct record_store {
    struct block {
        block* older;
        Record records[block_records];
    };
    block* newest = nullptr;
    int64_t used = block_records;  // records of `newest` handed out
    Record* free_first = nullptr;
    Record* free_last = nullptr;  // valid while free_first is not null
    int64_t taken = 0;  // records handed out so far (strand worker)
    // Written by the releasing thread while the strand worker takes records:
    // kept on its own cache line.
    alignas(64) Record* returned_first = nullptr;
    Record* returned_last = nullptr;
    Record* returned_front[skip_ahead] = {};  // the returned list's first records
    // Records released so far; read by the budget between groups. One thread
    // releases at a time (see the header), so it is counted without a locked add.
    std::atomic<int64_t> given{0};
    // Returned records of finished dispatches, for the strand worker (under
    // the pool's lock).
    Record* handed_first = nullptr;
    Record* handed_last = nullptr;
    spare_list<Record>* spare = nullptr;

    // A chain of the spares onto the empty free list.
    void take_spares()
    {
        if (spare->nb_chains.load(std::memory_order_relaxed) == 0)
            return;
        std::lock_guard<std::mutex> hold(spare->lock);
        if (spare->chains.empty())
            return;
        free_first = spare->chains.back().first;
        free_last = spare->chains.back().last;
        spare->chains.pop_back();
        spare->nb_chains.store(spare->chains.size(), std::memory_order_relaxed);
    }

    // Every free record to the spares.
    void put_spares(spare_list<Record>& to)
    {
        if (free_first == nullptr)
            return;
        std::lock_guard<std::mutex> hold(to.lock);
        to.chains.push_back({free_first, free_last});
        to.nb_chains.store(to.chains.size(), std::memory_order_relaxed);
        free_first = nullptr;
    }

    // Every record of the spares onto the free list.
    void take_all_spares(spare_list<Record>& from)
    {
        std::lock_guard<std::mutex> hold(from.lock);
        for (const auto& c : from.chains)
            prepend_free(c.first, c.last);
        from.chains.clear();
        from.nb_chains.store(0, std::memory_order_relaxed);
    }

    void prepend_free(Record* first, Record* last)
    {
        set_link(last, free_first);
        if (free_first == nullptr)
            free_last = last;
        free_first = first;
    }

    Record* take(std::atomic<int64_t>& own_bytes, const char* object, const char* function)
    {
        ++taken;
        if (free_first == nullptr && spare != nullptr) [[unlikely]]
            take_spares();
        if (free_first != nullptr) {
            Record* r = free_first;
            free_first = link_of(r);
            // The records were last written by the releasing thread, most
            // often on another core: fetch the next one and a later one.
            __builtin_prefetch(free_first, 1);
            __builtin_prefetch(skip_of(r), 1);
            return r;
        }
        if (used == block_records) {
            block* b = new (std::nothrow) block;
            if (b == nullptr)
                allocation_failed(object, function);
            pool_bytes.fetch_add(static_cast<int64_t>(sizeof(block)), std::memory_order_relaxed);
            own_bytes.fetch_add(static_cast<int64_t>(sizeof(block)), std::memory_order_relaxed);
            b->older = newest;
            newest = b;
            used = 0;
        }
        return &newest->records[used++];
    }

    // Gives back the chain from `first` to its end.
    void give(Record* first)
    {
        int64_t count = 0;
        Record* const last = set_skips(first, count, returned_front);
        link_given(first, last, count);
    }

    void link_given(Record* first, Record* last, int64_t count)
    {
        given.store(given.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
        set_link(last, returned_first);
        if (returned_first == nullptr)
            returned_last = last;
        returned_first = first;
    }

    // The chain from `first` to its end (`count` records, returned with its
    // last one) goes before a list whose first records are `front`: each
    // record of the chain names the one skip_ahead places after it, and
    // `front` becomes the new list's.
    static Record* set_skips(Record* first, int64_t& count, Record* (&front)[skip_ahead])
    {
        Record* lag[skip_ahead];  // the last records walked, by position modulo skip_ahead
        Record* head[skip_ahead];
        Record* last = first;
        for (Record* r = first; r != nullptr; r = link_of(r), ++count) {
            if (count >= skip_ahead)
                set_skip(lag[count % skip_ahead], r);
            lag[count % skip_ahead] = r;
            if (count < skip_ahead)
                head[count] = r;
            last = r;
        }
        for (int64_t i = std::max<int64_t>(count - skip_ahead, 0); i < count; ++i)
            set_skip(lag[i % skip_ahead], front[i + skip_ahead - count]);
        put_in_front(front, head, std::min<int64_t>(count, skip_ahead));
        return last;
    }

    // `front` after the list's first `kept` records become `head`.
    static void put_in_front(Record* (&front)[skip_ahead], Record* const* head, int64_t kept)
    {
        for (int64_t k = skip_ahead - 1; k >= kept; --k)
            front[k] = front[k - kept];
        std::copy(head, head + kept, front);
    }

    void clear_returned()
    {
        returned_first = returned_last = nullptr;
        std::fill(returned_front, returned_front + skip_ahead, nullptr);
    }

    void take_returned(record_store& other)
    {
        if (other.returned_first == nullptr)
            return;
        // The helper gave back records of this store.
        const int64_t count = other.given.load(std::memory_order_relaxed);
        other.given.store(0, std::memory_order_relaxed);
        // The helper's records name those after them in its own list; the
        // last ones name none.
        Record** const helper_end = std::find(other.returned_front, other.returned_front + skip_ahead, nullptr);
        put_in_front(returned_front, other.returned_front, helper_end - other.returned_front);
        link_given(other.returned_first, other.returned_last, count);
        other.clear_returned();
    }

    void reclaim()
    {
        if (returned_first == nullptr)
            return;
        prepend_free(returned_first, returned_last);
        clear_returned();
    }

    void hand_back()
    {
        if (returned_first == nullptr)
            return;
        set_link(returned_last, handed_first);
        if (handed_first == nullptr)
            handed_last = returned_last;
        handed_first = returned_first;
        clear_returned();
    }

    void reclaim_handed()
    {
        if (handed_first == nullptr)
            return;
        prepend_free(handed_first, handed_last);
        handed_first = handed_last = nullptr;
    }
};

}  // namespace

struct tuple_pool {
    record_store<tuple> tuples;
    record_store<tuple_list> lists;
    std::mutex handed;
    // Its blocks' bytes; written by its strand worker, read by the budget.
    std::atomic<int64_t> bytes{0};
};

namespace {

tuple_pool* new_pool(const char* object, const char* function)
{
    tuple_pool* pool = new (std::nothrow) tuple_pool;
    if (pool == nullptr)
        allocation_failed(object, function);
    return pool;
}

tuple_pool* pool_of(feature* f, const char* object, const char* function)
{
    if (f->pool == nullptr)
        f->pool = new_pool(object, function);
    return f->pool;
}

}  // namespace

tuple_pool* CreateTuplePool()
{
    return new_pool("feature", "InitFeature");
}

tuple* CreateTuple(feature* f, int64_t end2, int64_t diag, int64_t size)
{
    tuple_pool* pool = pool_of(f, "__tuple_tmp__", "CreateTuple");
    tuple* t = pool->tuples.take(pool->bytes, "__tuple_tmp__", "CreateTuple");
    t->next = nullptr;
    t->end2.store(end2, std::memory_order_relaxed);
    t->diag = diag;
    t->size = size;
    return t;
}

tuple_list* CreateTupleList(feature* f, const char* object)
{
    tuple_pool* pool = pool_of(f, object, "CreateTupleList");
    tuple_list* l = pool->lists.take(pool->bytes, object, "CreateTupleList");
    l->next.store(nullptr, std::memory_order_relaxed);
    l->tuples = nullptr;
    return l;
}

void ReleaseTuple(feature* f, tuple* t)
{
    t->next = nullptr;
    f->pool->tuples.give(t);
}

void ReleaseTupleChain(feature* f, tuple* first)
{
    if (first == nullptr)
        return;
    f->pool->tuples.give(first);
}

void ReleaseTupleList(feature* f, tuple_list* list)
{
    ReleaseTupleChain(f, list->tuples);
    list->tuples = nullptr;
    set_link(list, nullptr);
    f->pool->lists.give(list);
}

void TakeReleased(feature* f, feature* helper)
{
    f->pool->tuples.take_returned(helper->pool->tuples);
    f->pool->lists.take_returned(helper->pool->lists);
}

void ReclaimReleased(feature* f)
{
    if (f->pool == nullptr)
        return;
    ReclaimHandedBack(f);
    f->pool->tuples.reclaim();
    f->pool->lists.reclaim();
}

spare_records* CreateSpareRecords()
{
    auto* s = new (std::nothrow) spare_records;
    if (s == nullptr)
        allocation_failed("spare records", "ScanRanges");
    return s;
}

void DeleteSpareRecords(spare_records* s)
{
    delete s;
}

void ShareSpareRecords(feature* f, spare_records* s)
{
    tuple_pool* pool = pool_of(f, "_tl_tmp", "CreateTuple");
    pool->tuples.spare = s != nullptr ? &s->tuples : nullptr;
    pool->lists.spare = s != nullptr ? &s->lists : nullptr;
}

void PutSpareRecords(feature* f, spare_records* s)
{
    if (f->pool == nullptr)
        return;
    f->pool->tuples.put_spares(s->tuples);
    f->pool->lists.put_spares(s->lists);
}

void TakeSpareRecords(feature* f, spare_records* s)
{
    tuple_pool* pool = pool_of(f, "_tl_tmp", "CreateTuple");
    pool->tuples.take_all_spares(s->tuples);
    pool->lists.take_all_spares(s->lists);
}

void MoveTakenCount(feature* to, feature* from)
{
    if (from->pool == nullptr)
        return;
    tuple_pool* pool = pool_of(to, "_tl_tmp", "CreateTuple");
    pool->tuples.taken += from->pool->tuples.taken;
    pool->lists.taken += from->pool->lists.taken;
    from->pool->tuples.taken = from->pool->lists.taken = 0;
}

void HandBackReleased(feature* f)
{
    std::lock_guard<std::mutex> hold(f->pool->handed);
    f->pool->tuples.hand_back();
    f->pool->lists.hand_back();
}

void ReclaimHandedBack(feature* f)
{
    if (f->pool == nullptr)
        return;
    std::lock_guard<std::mutex> hold(f->pool->handed);
    f->pool->tuples.reclaim_handed();
    f->pool->lists.reclaim_handed();
}

int64_t PoolBytes()
{
    return pool_bytes.load(std::memory_order_relaxed) + alignment_bytes.load(std::memory_order_relaxed);
}

int64_t PoolBytesOf(const feature* f)
{
    return f->pool == nullptr ? 0 : f->pool->bytes.load(std::memory_order_relaxed);
}

int64_t PoolBytesInUse(const feature* f)
{
    if (f->pool == nullptr)
        return 0;
    const tuple_pool& p = *f->pool;
    const int64_t tuples = p.tuples.taken - p.tuples.given.load(std::memory_order_relaxed);
    const int64_t lists = p.lists.taken - p.lists.given.load(std::memory_order_relaxed);
    return tuples * static_cast<int64_t>(sizeof(tuple)) + lists * static_cast<int64_t>(sizeof(tuple_list));
}

void UnlinkTupleRun(tuple_list* list, tuple* pred, tuple* last)
{
    tuple* after = last->next;
    if (pred != nullptr)
        pred->next = after;
    else
        list->tuples = after;
    last->next = nullptr;
}

MA* CreateMA(int64_t start1, int64_t start2, int64_t end1, int64_t end2, int64_t left_score,
             int64_t right_score, double entropy, tuple_list* list, tuple* pred, tuple* first, tuple* last,
             int64_t score, feature* f)
{
    MA* ma = new (std::nothrow) MA;
    if (ma == nullptr)
        allocation_failed("ma", "CreateMA");
    alignment_bytes.fetch_add(static_cast<int64_t>(sizeof(MA)), std::memory_order_relaxed);
    ma->start1 = start1;
    ma->start2 = start2;
    ma->end1 = end1;
    ma->end2 = end2;
    ma->left_score = left_score;
    ma->right_score = right_score;
    ma->score = score;
    ma->entropy = static_cast<float>(entropy);

    UnlinkTupleRun(list, pred, last);
    ma->tuples = first;

    ma->chunk1 = f->index_chunk;
    ma->chunk2 = f->chain_chunk;
    ma->reverse = f->reverse;

    for (tuple* t = first; t != nullptr; t = t->next)
        t->diag -= f->diag_offset;

    if (f->ma_first == nullptr)
        f->ma_first = ma;
    else
        f->ma_last->next = ma;
    f->ma_last = ma;
    f->nb_align_detected++;
    return ma;
}

void ReleaseMA(feature* f, MA* ma)
{
    ReleaseTupleChain(f, ma->tuples);
    delete ma;
    alignment_bytes.fetch_sub(static_cast<int64_t>(sizeof(MA)), std::memory_order_relaxed);
}
