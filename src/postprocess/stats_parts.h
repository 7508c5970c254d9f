// A statistics-pass job over a list of alignments, shared among the run's
// pool workers once a strand's search is over: the list is cut into
// consecutive parts of about equal letters, more parts than threads, so a
// thread that ends early takes another part. Each part has the statistics
// tables of a record of its own (f's for the first), so `work(tables, k)`
// may run the pass on list[k] with them; the result of each alignment, and
// so the list, never depends on the parts or the threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/parallel_parts.h"
#include "common/records.h"
#include "common/thread_clock.h"
#include "seeds/feature.h"

struct stats_part {
    feature* tables;
    size_t from, to;
};

// The parts of `list` (at least one), with their tables: f's for the first,
// scratch records (min_score copied from f) for the others.
struct stats_parts {
    std::vector<stats_part> parts;
    std::unique_ptr<feature[]> scratch;
    stats_parts(feature* f, const std::vector<MA*>& list);
    ~stats_parts();
    stats_parts(const stats_parts&) = delete;
    stats_parts& operator=(const stats_parts&) = delete;
};

// Runs work(tables, k) for every k of the list; the pool's processor time
// goes to f's post-processing clock.
template <class Work>
void each_alignment_in_parts(feature* f, const std::vector<MA*>& list, Work work)
{
    if (list.empty())
        return;
    stats_parts sp(f, list);
    const auto run = [&](stats_part& p) {
        for (size_t k = p.from; k < p.to; ++k)
            work(p.tables, k);
    };
    add_ticks(f->time_postpro,
              run_parts(sp.parts.data(), static_cast<int64_t>(sp.parts.size()), run, [](stats_part&) {}));
}
