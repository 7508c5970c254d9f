/*
 * Combines sorted alignment lists by relinking their nodes, without copying an alignment. The two
 * strands of a chunk are merged first; the result is then parked in a slot and enters the run-wide
 * list once the lists of the chunks before it have done so. InitResultMerge must set up the slots
 * before a list is handed over. On equal keys the first argument of merge_two wins, which is what
 * makes the order of ties fixed.
 */
#include "postprocess/merge_lists.h"

#include <vector>

#include "common/checked_alloc.h"
#include "common/run_parameters.h"

namespace {

// Lists of chunks that finished before an earlier chunk; guarded by result_mutex.
std::vector<list_MA> pending;
// Kept apart from the lists because an empty list is a valid result and must still count as
// arrived.
std::vector<char> pending_ready;
int64_t merge_base = 0;  // chunk number of pending[0]
int64_t next_to_merge = 0;

// Two-way merge; `take_b(a, b)` says whether b's front goes before a's front.
template <class TakeB>
list_MA merge_two(list_MA a, list_MA b, TakeB take_b)
{
    // Both inputs must already be in the order that take_b tests. If one is empty, the other is
    // returned untouched, so its last node's next is not cleared here.
    if (a.first == nullptr)
        return b;
    if (b.first == nullptr)
        return a;
    a.last->next = nullptr;
    b.last->next = nullptr;
    list_MA out;
    auto put = [&](MA* ma) {
        if (out.first == nullptr)
            out.first = ma;
        else
            out.last->next = ma;
        out.last = ma;
    };
    MA* x = a.first;
    MA* y = b.first;
    while (x != nullptr && y != nullptr) {
        if (take_b(x, y)) {
            // put links the previous output node to this one and leaves this one's own next alone,
            // so the step to the next node still works.
            put(y);
            y = y->next;
        } else {
            put(x);
            x = x->next;
        }
    }
    // One side has run out and the other has not, so the rest is attached in one step and its
    // known tail becomes the new tail.
    if (x != nullptr) {
        out.last->next = x;
        out.last = a.last;
    } else {
        out.last->next = y;
        out.last = b.last;
    }
    return out;
}

// A smaller chunk2 goes first whatever the keys: chunk2 3 with key 50 precedes chunk2 4 with key
// 900. Full equality gives false, which leaves ties to merge_two.
bool by_chunk2_then_key(const MA* front, const MA* other)
{
    return front->chunk2 < other->chunk2 || (front->chunk2 == other->chunk2 && key_rank(front) > key_rank(other));
}

// Inserts a list whose alignments share one chunk1 at its place by chunk1.
void insert_by_chunk1(list_MA list)
{
    const int64_t c = list.first->chunk1;
    if (rp.gv_result_last->chunk1 < c) {
        rp.gv_result_last->next = list.first;
        rp.gv_result_last = list.last;
        list.last->next = nullptr;
        return;
    }
    if (rp.gv_result_first->chunk1 > list.last->chunk1) {
        list.last->next = rp.gv_result_first;
        rp.gv_result_first = list.first;
        return;
    }
    // The list goes before the first alignment whose chunk1 is not smaller: chunk 2 lands between
    // 1, 1 and 3, 3.
    MA* before = nullptr;
    MA* at = rp.gv_result_first;
    while (at != nullptr && at->chunk1 < c) {
        before = at;
        at = at->next;
    }
    list.last->next = at;
    if (before == nullptr)
        rp.gv_result_first = list.first;
    else
        before->next = list.first;
    if (at == nullptr)
        rp.gv_result_last = list.last;
}

}  // namespace

void InitResultMerge(int64_t first_chunk, int64_t end_chunk)
{
    // An empty or reversed range gives no slots; a negative difference would otherwise become a
    // huge size.
    const auto n = static_cast<size_t>(end_chunk > first_chunk ? end_chunk - first_chunk : 0);
    checked_resize(pending, n, "pending", "InitResultMerge");
    checked_assign(pending_ready, n, char(0), "pending", "InitResultMerge");
    merge_base = first_chunk;
    next_to_merge = first_chunk;
}

// Both lists must be sorted by the same rule used here, by key alone below sort 20 and by chunk2
// then key from 20 on.
list_MA MergeSort_forward_reverse(feature* forward, feature* reverse)
{
    list_MA fw, rv;
    if (forward != nullptr) {
        fw = {forward->ma_first, forward->ma_last};
        forward->ma_first = forward->ma_last = nullptr;
    }
    if (reverse != nullptr) {
        rv = {reverse->ma_first, reverse->ma_last};
        reverse->ma_first = reverse->ma_last = nullptr;
    }
    // On equal terms the reverse alignment goes first.
    if (rp.gp_sort < 20)
        return merge_two(rv, fw, [](const MA* r, const MA* f) { return key_rank(f) > key_rank(r); });
    return merge_two(rv, fw, [](const MA* r, const MA* f) { return by_chunk2_then_key(f, r); });
}

void merge_into_result(list_MA list)
{
    if (list.first == nullptr)
        return;
    list.last->next = nullptr;
    if (rp.gv_result_first == nullptr) {
        rp.gv_result_first = list.first;
        rp.gv_result_last = list.last;
        return;
    }
    const list_MA result{rp.gv_result_first, rp.gv_result_last};
    list_MA merged;
    switch (rp.gp_sort_mode) {
    case 0:
        merged = merge_two(result, list, [](const MA* r, const MA* in) { return key_rank(in) > key_rank(r); });
        break;
    case 2:
    case 5:
        merged = merge_two(result, list, [](const MA* r, const MA* in) { return by_chunk2_then_key(in, r); });
        break;
    default:
        insert_by_chunk1(list);
        return;
    }
    rp.gv_result_first = merged.first;
    rp.gv_result_last = merged.last;
}

// A chunk must hand over its list even when it is empty, or later chunks would stay parked. If
// chunks 0 to 2 finish in the order 2, 0, 1, then 2 waits, 0 is merged at once, and the arrival of
// 1 merges 1 and then 2.
void MergeSort_MALists(int64_t chunk, list_MA list)
{
    pthread_mutex_lock(&rp.result_mutex);
    pending[chunk - merge_base] = list;
    pending_ready[chunk - merge_base] = 1;
    while (next_to_merge - merge_base < static_cast<int64_t>(pending.size()) &&
           pending_ready[next_to_merge - merge_base]) {
        merge_into_result(pending[next_to_merge - merge_base]);
        pending[next_to_merge - merge_base] = {};
        next_to_merge++;
    }
    pthread_mutex_unlock(&rp.result_mutex);
}
