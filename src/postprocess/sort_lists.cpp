#include "postprocess/sort_lists.h"

#include <cmath>
#include <cstdlib>

#include "common/run_parameters.h"

namespace {

// Truncation toward zero of a single-precision product; a value outside the
// 64-bit range (or not a number) would have no defined conversion.
int64_t truncated(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18f)
        return INT64_MAX;
    if (value <= -9.2233720368547758e18f)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// 1000 - differences * 1000 / length; an empty length counts as no difference.
int64_t identity_key(int64_t differences, int64_t length)
{
    if (length == 0)
        return 1000;
    return 1000 - (differences * 1000) / length;
}

struct units {
    MA* head = nullptr;
    MA* tail = nullptr;
    int64_t count = 0;

    void append(MA* first, MA* last)
    {
        if (head == nullptr)
            head = first;
        else
            tail->next = first;
        tail = last;
        count++;
    }
};

// Splits head..(null) by `bit` of each unit's rank, keeping the walk order, and
// sorts each part on the lower bits. Returns the sorted list in `out`.
void radix(MA* head, int64_t bit, sort_key_function key, chunk_order_function order, units& out)
{
    units set, clear;
    for (MA* a = head; a != nullptr;) {
        MA* last = a;
        if (order != nullptr) {
            const int64_t v = order(a);
            while (last->next != nullptr && order(last->next) == v)
                last = last->next;
        }
        MA* after = last->next;
        last->next = nullptr;
        if ((key(a) & 0x7FFFFFFF) & bit)
            set.append(a, last);
        else
            clear.append(a, last);
        a = after;
    }
    if (bit >= 2) {
        // A part of one unit is in order already.
        if (set.count > 1) {
            units sorted;
            radix(set.head, bit / 2, key, order, sorted);
            set.head = sorted.head;
            set.tail = sorted.tail;
        }
        if (clear.count > 1) {
            units sorted;
            radix(clear.head, bit / 2, key, order, sorted);
            clear.head = sorted.head;
            clear.tail = sorted.tail;
        }
    }
    out.count = set.count + clear.count;
    if (set.head == nullptr) {
        out.head = clear.head;
        out.tail = clear.tail;
    } else {
        out.head = set.head;
        out.tail = set.tail;
        if (clear.head != nullptr) {
            set.tail->next = clear.head;
            out.tail = clear.tail;
        }
    }
    out.tail->next = nullptr;
}

// The order `radix` gives single alignments (key_rank, larger first, equal
// ranks in list order) in four stable passes of 8 bits from the
// lowest, rather than 31 splits: each pass walks the list once, and on long
// lists most nodes are cache misses. A digit that every key shares needs no pass.
void sort_by_digits(MA*& head, MA*& tail)
{
    constexpr int buckets = 256;
    uint32_t any = 0, all = 0x7FFFFFFF;
    for (const MA* a = head; a != nullptr; a = a->next) {
        const auto r = static_cast<uint32_t>(key_rank(a));
        any |= r;
        all &= r;
    }
    for (int shift = 0; shift < 31; shift += 8) {
        if ((((any ^ all) >> shift) & 0xFF) == 0)
            continue;
        MA* first[buckets] = {};
        MA* last[buckets] = {};
        for (MA* a = head; a != nullptr; a = a->next) {
            // Larger digits go to lower buckets, which are joined first.
            const auto b = 0xFF - ((static_cast<uint32_t>(key_rank(a)) >> shift) & 0xFF);
            if (first[b] == nullptr)
                first[b] = a;
            else
                last[b]->next = a;
            last[b] = a;
        }
        head = tail = nullptr;
        for (int b = 0; b < buckets; ++b) {
            if (first[b] == nullptr)
                continue;
            if (head == nullptr)
                head = first[b];
            else
                tail->next = first[b];
            tail = last[b];
        }
        tail->next = nullptr;
    }
}

}  // namespace

int64_t key_score(const MA* ma)
{
    return ma->score;
}

int64_t key_entropy(const MA* ma)
{
    return truncated(ma->entropy * 1000.0f);
}

int64_t key_mutual_info(const MA* ma)
{
    return truncated(ma->mutual_info * 1000.0f);
}

int64_t key_entropy_score(const MA* ma)
{
    return truncated(static_cast<float>(ma->score) * ma->entropy);
}

int64_t key_pos1(const MA* ma)
{
    if (ma->reverse)
        return ma->start1;
    return rp.gv_first->chunksize[ma->chunk1] - ma->end1;
}

int64_t key_pos2(const MA* ma)
{
    return 2147483647 - ma->start2;
}

int64_t key_align_id(const MA* ma)
{
    return identity_key(ma->transversions + ma->transitions + ma->gap_cols, ma->end2 + ma->gap_cols1 - ma->start2);
}

int64_t key_seq1_id(const MA* ma)
{
    return identity_key(ma->transversions + ma->transitions + ma->gap_cols1, std::llabs(ma->end1 - ma->start1));
}

int64_t key_seq2_id(const MA* ma)
{
    return identity_key(ma->transversions + ma->transitions + ma->gap_cols2, ma->end2 - ma->start2);
}

int64_t order_chunk1(const MA* ma)
{
    return ma->chunk1;
}

int64_t order_chunk2(const MA* ma)
{
    return ma->chunk2;
}

// chunk1 is below the first file's chunk count, so no two record pairs share
// a value (a count of second-file chunks there let pairs collide when the
// first file has more chunks, and their blocks merged during the sort).
int64_t order_chunk_pair(const MA* ma)
{
    return rp.gv_first->nbchunks * ma->chunk2 + ma->chunk1;
}

int64_t key_rank(const MA* ma)
{
    return sort_keys[rp.gp_sort_key](ma) & 0x7FFFFFFF;
}

void RadixSort_MAList(MA** head, MA** tail, int64_t bit, bool block_mode)
{
    if (*head == nullptr) {
        *tail = nullptr;
        return;
    }
    (*tail)->next = nullptr;
    if (!block_mode && bit == sort_top_bit) {
        sort_by_digits(*head, *tail);
        return;
    }
    const chunk_order_function order = block_mode ? chunk_orders[rp.gp_chunk_order] : nullptr;
    units sorted;
    radix(*head, bit, sort_keys[rp.gp_sort_key], order, sorted);
    *head = sorted.head;
    *tail = sorted.tail;
}

void Sort_feature_MAList(feature* f)
{
    if (f->ma_first == nullptr)
        return;
    if (rp.gp_sort < 20) {
        RadixSort_MAList(&f->ma_first, &f->ma_last, sort_top_bit, false);
        return;
    }
    f->ma_last->next = nullptr;
    list_MA joined;
    for (MA* start = f->ma_first; start != nullptr;) {
        MA* last = start;
        while (last->next != nullptr && last->next->chunk2 == start->chunk2)
            last = last->next;
        MA* after = last->next;
        RadixSort_MAList(&start, &last, sort_top_bit, false);
        if (joined.first == nullptr)
            joined.first = start;
        else
            joined.last->next = start;
        joined.last = last;
        start = after;
    }
    f->ma_first = joined.first;
    f->ma_last = joined.last;
}

bool chunk_list_sorted(int64_t sort_mode)
{
    return sort_mode >= 5;
}

bool final_list_sorted(int64_t sort_mode)
{
    return sort_mode == 4 || sort_mode == 6 || sort_mode == 8;
}

void SortChunkList(list_MA& list)
{
    if (chunk_list_sorted(rp.gp_sort_mode))
        RadixSort_MAList(&list.first, &list.last, sort_top_bit, true);
}

void FinalSort_MAList()
{
    if (rp.gp_sort_mode == 6)
        rp.gp_chunk_order = chunk_order_1;
    if (final_list_sorted(rp.gp_sort_mode))
        RadixSort_MAList(&rp.gv_result_first, &rp.gv_result_last, sort_top_bit, true);
}
