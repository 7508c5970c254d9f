#include "postprocess/merge_lists.h"

#include <vector>

#include "common/checked_alloc.h"
#include "driver/run_parameters.h"

namespace {

// Lists of chunks that finished before an earlier chunk; guarded by result_mutex.
std::vector<list_MA> pending;
std::vector<char> pending_ready;
int64_t merge_base = 0;  // chunk number of pending[0]
int64_t next_to_merge = 0;

void append_to_result(list_MA list)
{
    if (list.first == nullptr)
        return;
    if (rp.gv_result_first == nullptr)
        rp.gv_result_first = list.first;
    else
        rp.gv_result_last->next = list.first;
    rp.gv_result_last = list.last;
}

}  // namespace

void InitResultMerge(int64_t first_chunk, int64_t end_chunk)
{
    const auto n = static_cast<size_t>(end_chunk > first_chunk ? end_chunk - first_chunk : 0);
    checked_resize(pending, n, "pending", "InitResultMerge");
    checked_assign(pending_ready, n, char(0), "pending", "InitResultMerge");
    merge_base = first_chunk;
    next_to_merge = first_chunk;
}

list_MA MergeSort_forward_reverse(feature* forward, feature* reverse)
{
    list_MA merged;
    for (feature* f : {forward, reverse}) {
        if (f == nullptr || f->ma_first == nullptr)
            continue;
        if (merged.first == nullptr)
            merged.first = f->ma_first;
        else
            merged.last->next = f->ma_first;
        merged.last = f->ma_last;
        f->ma_first = f->ma_last = nullptr;
    }
    return merged;
}

void MergeSort_MALists(int64_t chunk, list_MA list)
{
    pthread_mutex_lock(&rp.result_mutex);
    pending[chunk - merge_base] = list;
    pending_ready[chunk - merge_base] = 1;
    while (next_to_merge - merge_base < static_cast<int64_t>(pending.size()) &&
           pending_ready[next_to_merge - merge_base]) {
        append_to_result(pending[next_to_merge - merge_base]);
        next_to_merge++;
    }
    pthread_mutex_unlock(&rp.result_mutex);
}
