#include "driver/record_groups.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/cpu_features.h"
#include "common/messages.h"
#include "common/run_parameters.h"
#include "search/bridge_lanes.h"
#include "search/chain_thread.h"
#include "search/tuple_pool.h"
#include "seeds/record_group.h"

namespace {

// A group holds at most this many virtual positions, unless a single chunk
// is longer: enough that scanning the second file once per group costs little
// beside the hits, few enough that large first files still give every chunk
// worker a group of its own. With processors for several chunk workers the
// smaller floor lets a first file of a few megabases keep them all busy.
constexpr int64_t min_group_budget = int64_t{4} << 20;
constexpr int64_t min_shared_group_budget = int64_t{1} << 20;
constexpr int64_t max_group_budget = int64_t{64} << 20;
// A record of a megabase or more is a group of its own: beside its hits the
// scan it would share costs little, while a group's memory and critical path
// grow with its length (24 Mb nested set of genomes: 0.77 times the wall
// time of groups of up to 6 Mb, no more processor time).
constexpr int64_t large_record = int64_t{1} << 20;
// Processors that keep one chunk worker busy: its two scans and their chain threads.
constexpr int64_t processors_per_chunk_worker = 4;
// Each record costs a feature of about 6 kilobytes per strand, kept for the run.
constexpr int64_t max_group_records = 2048;

std::vector<int64_t> group_end;  // per chunk that starts a group, the end of its group
std::vector<char> group_taken;   // per chunk that starts a group, whether a worker took it
// Per feature slot; like the features, kept until the process ends (never
// destroyed, so that the records stay reachable). Made at first use, within
// the run, where a failed allocation ends it with a message; not before main.
record_group* slot_groups()
{
    static record_group* const groups = new record_group[8];
    return groups;
}

std::vector<feature*>* slot_record_features()
{
    static std::vector<feature*>* const features = new std::vector<feature*>[8];
    return features;
}

feature* record_feature(int slot, size_t k, feature* f)
{
    std::vector<feature*>& store = slot_record_features()[slot];
    while (store.size() <= k) {
        feature* r = new (std::nothrow) feature;
        if (r == nullptr)
            allocation_failed("feature", "InitFeature");
        // Tuples and lists come from the strand's pool, like those of f's scan.
        r->pool = f->pool;
        tuple_list* head = CreateTupleList(r, "tl");
        r->tl_first = head;
        r->tl_last.store(head, std::memory_order_relaxed);
        store.push_back(r);
    }
    return store[k];
}

void clear_counters(feature* r)
{
    r->nb_align_detected = r->nb_grouping_tests = r->nb_align_postpros = r->nb_align_linked = 0;
}

}  // namespace

int64_t GivenGroupRecords()
{
    return environment_count("VESK_GROUP_RECORDS", "records", max_group_records);
}

int64_t FormChunkGroups()
{
    const dna_file& first = *rp.gv_first;
    group_end.assign(static_cast<size_t>(first.nbchunks), 0);
    group_taken.assign(static_cast<size_t>(first.nbchunks), 0);
    const int64_t gap = record_gap();
    int64_t total = 0;
    for (int64_t c = rp.gv_next_chunk; c < rp.gv_end_chunk; ++c)
        total += first.chunksize[c] + gap;
    const int64_t floor =
        available_processors() >= 2 * processors_per_chunk_worker ? min_shared_group_budget : min_group_budget;
    const int64_t budget = std::clamp<int64_t>((total + 3) / 4, floor, max_group_budget);
    const int64_t given = GivenGroupRecords();
    const int64_t most = given != 0 ? given : max_group_records;
    int64_t nb_groups = 0;
    for (int64_t c = rp.gv_next_chunk; c < rp.gv_end_chunk; ++nb_groups) {
        int64_t end = c + 1;
        int64_t size = first.chunksize[c];
        if (rp.gp_selected_chunk == 0 && size < large_record)
            while (end < rp.gv_end_chunk && end - c < most && first.chunksize[end] < large_record &&
                   size + gap + first.chunksize[end] <= budget)
                size += gap + first.chunksize[end++];
        group_end[static_cast<size_t>(c)] = end;
        c = end;
    }
    return nb_groups;
}

int64_t LongestChunkGroup()
{
    int64_t longest = 0;
    for (int64_t c = rp.gv_next_chunk; c < rp.gv_end_chunk; c = group_end[static_cast<size_t>(c)])
        longest = std::max(longest, group_length(c, group_end[static_cast<size_t>(c)]));
    return longest;
}

bool TakeChunkGroup(int64_t& first, int64_t& end, const std::function<bool(int64_t, int64_t)>& admit)
{
    pthread_mutex_lock(&rp.chunk_mutex);
    // The first group left, else a later one that the budget admits beside
    // the groups searched now.
    bool taken = false;
    for (int64_t c = rp.gv_next_chunk; c < rp.gv_end_chunk && !taken; c = group_end[static_cast<size_t>(c)]) {
        if (group_taken[static_cast<size_t>(c)] || !admit(c, group_end[static_cast<size_t>(c)]))
            continue;
        taken = true;
        group_taken[static_cast<size_t>(c)] = 1;
        first = c;
        end = group_end[static_cast<size_t>(c)];
    }
    while (rp.gv_next_chunk < rp.gv_end_chunk && group_taken[static_cast<size_t>(rp.gv_next_chunk)])
        rp.gv_next_chunk = group_end[static_cast<size_t>(rp.gv_next_chunk)];
    pthread_mutex_unlock(&rp.chunk_mutex);
    return taken;
}

int64_t group_length(int64_t first, int64_t end)
{
    const dna_file& file = *rp.gv_first;
    int64_t length = (end - first - 1) * record_gap();
    for (int64_t c = first; c < end; ++c)
        length += file.chunksize[c];
    return length;
}

void prepare_feature(feature* f, const uint8_t* seq, int64_t len, char reverse, int64_t chunk, int64_t t1,
                     int64_t t2)
{
    f->ma_first = f->ma_last = nullptr;
    f->scan_pos.store(0, std::memory_order_relaxed);
    f->scan_chunk = 0;
    f->diag_offset = 0;
    f->progress_dots = 0;
    f->min_ungapped_score.store(t1, std::memory_order_relaxed);
    f->min_score.store(t2, std::memory_order_relaxed);
    // The -O histogram restarts with every chunk: which chunks a worker takes
    // depends on thread timing, and the alignments found must not.
    for (auto& count : f->TUcount)
        count = 0;
    f->seq = seq;
    f->seq_len = len;
    f->reverse = reverse;
    f->index_chunk = chunk;
}

void prepare_group(feature* f, int slot, const uint8_t* data, char reverse, int64_t first, int64_t end,
                   int64_t t1, int64_t t2)
{
    const dna_file& file = *rp.gv_first;
    record_group& g = slot_groups()[slot];
    const size_t n = static_cast<size_t>(end - first);
    g.records.resize(n);
    g.start.resize(n);
    g.shift.resize(n);
    g.single_hit_threshold.assign(n, t1);
    g.handed_last.assign(static_cast<size_t>(chain_queue_depth) * n, nullptr);
    g.dots = 0;
    const int64_t gap = record_gap();
    int64_t at = 0;
    prepare_bridge_lanes(f->lanes);
    for (size_t k = 0; k < n; ++k) {
        const int64_t c = first + static_cast<int64_t>(k);
        const int64_t len = file.chunksize[c];
        feature* r = record_feature(slot, k, f);
        prepare_feature(r, data + file.chunkstart[c], len, reverse, c, t1, t2);
        r->diag_offset = len;
        r->buffer01 = f->buffer01;
        r->tri_joint = f->tri_joint;
        r->lanes = f->lanes;
        clear_counters(r);
        g.records[k] = r;
        g.start[k] = at;
        g.dots += rp.dots[static_cast<size_t>(c)];
        at += len + gap;
    }
    g.length = at - gap;
    g.index_blocks();
    for (size_t k = 0; k < n; ++k)
        g.shift[k] = g.length - g.start[k] - g.records[k]->seq_len;
    prepare_feature(f, data + file.chunkstart[first], g.length, reverse, first, t1, t2);
    f->group = &g;
}

int64_t group_records(const feature* f)
{
    return static_cast<int64_t>(f->group->records.size());
}

feature* lend_record(feature* f, int64_t k)
{
    feature* r = f->group->records[static_cast<size_t>(k)];
    r->lanes.ready = false;
    r->grouping = f->grouping;
    return r;
}

void take_record_back(feature* f, feature* r)
{
    f->grouping = r->grouping;
    f->nb_align_detected += r->nb_align_detected;
    f->nb_grouping_tests += r->nb_grouping_tests;
    f->nb_align_postpros += r->nb_align_postpros;
    f->nb_align_linked += r->nb_align_linked;
    clear_counters(r);
}

feature* group_record(int slot, int64_t k)
{
    return slot_groups()[slot].records[static_cast<size_t>(k)];
}

void close_group(feature* f)
{
    f->group = nullptr;
}
