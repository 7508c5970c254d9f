#include "postprocess/stats_parts.h"

#include <algorithm>
#include <new>

#include "common/directtable.h"
#include "common/messages.h"
#include "common/thread_pool.h"

namespace {

// Letters per part below which a part costs more than it saves (a scratch
// record and its tables). Counted in letters, not alignments: the joined
// alignments after grouping are few but long.
constexpr int64_t min_letters_per_part = 32768;
// Parts per thread: alignment lengths vary by orders of magnitude, so equal
// letters still leave uneven parts.
constexpr int64_t parts_per_thread = 4;
constexpr int64_t max_parts = 64;

// What the pass walks: both sides of the alignment, plus a little per alignment.
int64_t letters(const MA* ma)
{
    return (ma->end1 - ma->start1) + (ma->end2 - ma->start2) + 16;
}

}  // namespace

stats_parts::stats_parts(feature* f, const std::vector<MA*>& list)
{
    int64_t total = 0;
    for (const MA* ma : list)
        total += letters(ma);
    const int64_t wanted = std::min<int64_t>({parts_per_thread * (PoolWorkers() + 1), max_parts,
                                              static_cast<int64_t>(list.size()), total / min_letters_per_part});
    const int64_t n = std::max<int64_t>(wanted, 1);
    scratch.reset(new (std::nothrow) feature[static_cast<size_t>(n - 1)]);
    if (scratch == nullptr)
        allocation_failed("statistics parts", "stats_parts");
    parts.reserve(static_cast<size_t>(n));
    for (int64_t k = 0; k < n - 1; ++k) {
        feature& s = scratch[static_cast<size_t>(k)];
        s.min_score.store(f->min_score.load(std::memory_order_relaxed), std::memory_order_relaxed);
        s.tri_joint = int_directtable(tri_joint_rows, 64, 0);
    }
    // Part k ends where the letters before it first reach k + 1 n-ths of the total.
    size_t from = 0;
    int64_t sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        size_t to = from;
        const int64_t goal = k + 1 == n ? total : total / n * (k + 1);
        while (to < list.size() && (sum < goal || to == from)) {
            sum += letters(list[to]);
            ++to;
        }
        parts.push_back({k == 0 ? f : &scratch[static_cast<size_t>(k - 1)], from, to});
        from = to;
    }
}

stats_parts::~stats_parts()
{
    for (size_t k = 1; k < parts.size(); ++k)
        free_directtable(parts[k].tables->tri_joint);
}
