// The per-strand search state. The driver creates eight once (two per chunk
// worker: 2w forward, 2w + 1 reverse) and reuses them for every chunk the
// worker takes. A feature is used by one strand worker at a time; during a
// scan, its chain thread shares the chain of tuple lists under the scan's
// rules (scan_pos and tl_last are read by the chain thread while the scan
// writes them). Counters and processor times accumulate over all chunks.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/lane_tables.h"
#include "common/records.h"

inline constexpr int64_t keycode_list_max = 16384;  // listed keycodes per build; more means "dense"
inline constexpr int64_t buffer01_cells = 4194304;   // + 1 allocated
// The trinucleotide pair table: 64 x 64 counts, then one row of marks whose
// word r has bit c set once cell (r, c) has been counted. The reset and the
// mutual information visit the marked cells alone: most alignments are short.
inline constexpr int64_t tri_joint_rows = 65;
inline constexpr int64_t tri_joint_marks = 64;

struct tuple_pool;

struct feature {
    const uint8_t* seq = nullptr;  // indexed chunk, forward or reverse-complemented
    int64_t seq_len = 0;
    char reverse = 0;
    int64_t diag_offset = 0;
    int64_t* buffer01 = nullptr;  // rows of the banded extension, buffer01_cells + 1 entries
    // Tuple and tuple-list storage of this feature's scan and chain thread. Set
    // once and read by both threads at every record: kept off the lines that
    // the scan writes (tl_last, scan_pos).
    tuple_pool* pool = nullptr;
    bridge_lanes lanes;           // the bridge DP's tables while a scan is open
    int64_t progress_dots = 1;
    int64_t TUcount[64] = {};
    // Read by the scan while the chain thread may raise them (-O limit).
    std::atomic<int64_t> min_ungapped_score{0};
    std::atomic<int64_t> min_score{0};

    // Seed index, per seed (allocated by the first build of that seed, then reused).
    int64_t* keycode_first[32] = {};
    int64_t* keycode_count[32] = {};  // the build's counts, then its run cursors
    int64_t* keycode_first_list_pos[32] = {};
    int64_t keycode_first_list_nb[32] = {};

    // Set while the feature indexes a group of records (seq_len is then the
    // group's virtual length and seq is not read): hits go to the records'
    // own features. Null while it indexes one record.
    struct record_group* group = nullptr;

    tuple_list* tl_first = nullptr;  // empty head, kept for the feature's life
    MA* ma_first = nullptr;
    MA* ma_last = nullptr;
    int64_t scan_chunk = 0;
    int64_t index_chunk = 0;
    // The sequence being scanned (the second-file chunk scan_chunk, or the
    // chunk itself in a self-comparison), for the chain thread.
    const uint8_t* scan_seq = nullptr;
    int64_t scan_len = 0;
    // Written by the scan at every new list and position: on a cache line of
    // their own, so that what the chain thread reads and writes stays clear.
    alignas(64) std::atomic<tuple_list*> tl_last{nullptr};
    std::atomic<int64_t> scan_pos{0};

    alignas(64) pthread_t thread{};
    // The chain thread and its queue of hand-overs (chain_thread.h).
    struct chain_queue* chains = nullptr;
    // What the chain thread classifies lists against: the scan position and the
    // last list of the hand-over it is dispatching. Written by the chain thread
    // alone, so the classification does not depend on timing.
    int64_t chain_scan_pos = 0;
    tuple_list* chain_tl_last = nullptr;
    // The second-file chunk of the lists being dispatched (the alignments'
    // chunk2): scan_chunk, or the chunk a record-end hand-over was made in
    // while the scan has gone on to later records.
    int64_t chain_chunk = 0;

    // Processor times (thread_clock.h ticks): the strand worker charges its own
    // clock since last_clock; the threads working for it add theirs (add_ticks).
    uint64_t last_clock = 0;
    uint64_t time_preproc = 0, time_hits = 0, time_align = 0, time_postpro = 0;

    int64_t nb_keys_removed = 0, nb_single_hit = 0, nb_single_hit_tests = 0, nb_single_hit_ext = 0;
    int64_t nb_chains_built = 0, nb_align_detected = 0, nb_grouping_tests = 0;
    int64_t nb_align_postpros = 0, nb_align_linked = 0;

    // Low-complexity filter and statistics pass.
    int64_t tri_counts1[64] = {}, tri_counts2[64] = {}, tri_counts_match[64] = {};
    int64_t** tri_joint = nullptr;  // tri_joint_rows x 64

    // Grouping work area.
    struct grouping_state* grouping = nullptr;

    // Threads that share the feature's batches of closed lists, created with
    // the first shared batch, and the batch vector.
    struct chain_helpers* helpers = nullptr;
    struct chain_batch* batch = nullptr;
    // Set on a chain helper's own record: the order-check warnings of its lists
    // wait there until the batch is done, so that they come out in list order.
    std::vector<std::string>* held_warnings = nullptr;

    // A record that scans second-file records beside the feature's own scan
    // (second_records.h) turns its chains itself, and an extended score that
    // would raise its thresholds only marks its work as not to be taken.
    bool chains_inline = false;
    bool speculative = false;
    bool speculation_failed = false;
    void* side_scanners = nullptr;  // those records, created with the first such scan
    // The records of the ranges of a split scan (scan_ranges.h), created with the first.
    void* range_scanners = nullptr;
};

// Allocates and initialises one feature; its tuple pool is the search's to
// give (search/tuple_pool.h).
feature* InitFeature();

// Adds the calling thread's processor time since last_clock to `timer` and
// moves the mark. Strand worker only (the mark is on its clock).
void charge_time(feature* f, uint64_t& timer);
