// The scans of a second sequence against a feature's indexed chunk.
//
// Every window [p, p + span) of the scanned sequence S2 is looked up in the
// index of each seed (seed order); a hit (i, v) pairs the indexed window ending
// at i with the scanned one ending at v = p + span, on diagonal
// d = v - i + diag_offset. A hit joins a chain when an earlier hit lies within
// rho bases and delta diagonals before it; with -c 1 a lone hit may also start
// one by its own ungapped score. Chains are tuple lists appended to the
// feature's chain; every 32768 positions the chain thread is handed the
// scan's position and gives the closed lists to ProcessChain; at the end of
// each scanned sequence all the rest go.
//
// The three scans are one loop with different bounds (scan_variant):
//   ScanSelf         S1 = S2 = the chunk, diag_offset 0, i < v - gp_tandem,
//                    neighbour diagonals in [0, p];
//   ScanSelfReverse  S1 = reverse complement, S2 = forward chunk,
//                    diag_offset seq_len, i < seq_len - v, diagonals in [v, p + seq_len];
//   Assemble         every second-file chunk in turn, diag_offset seq_len, all i,
//                    diagonals in [v, p + seq_len]; no chain crosses two chunks.
// Positions are 0-based and chunk-relative, ends exclusive.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dna_file.h"
#include "search/block_codes.h"
#include "search/linked_slots.h"
#include "search/recent_slots.h"
#include "seeds/feature.h"
#include "seeds/keycode.h"
#include "seeds/seed_index.h"
#include "seeds/seed_patterns.h"

// Single-chunk self-comparison, forward strand.
void ScanSelf(const uint8_t* seq, int64_t len, feature* f);
// Single-chunk self-comparison, reverse strand: `rev` is indexed, `fwd` scanned.
void ScanSelfReverse(const uint8_t* rev, const uint8_t* fwd, int64_t len, feature* f);
// Every chunk of the second file against the indexed sequence.
void Assemble(const uint8_t* seq, int64_t len, const dna_file& second, feature* f);

// ---- The pieces the scans are made of (also driven directly by the tests).

// What distinguishes the three scans.
struct scan_variant {
    // Index entries i taken for a window ending at v: i < limit_base + limit_slope * v.
    int64_t limit_base;
    int64_t limit_slope;
    // Neighbour diagonals are kept within [lo_slope * v, p + hi_offset].
    int64_t lo_slope;
    int64_t hi_offset;
    // Progress: progress_start + p of progress_total.
    int64_t progress_start;
    int64_t progress_total;
};

scan_variant self_variant(int64_t len);
scan_variant self_reverse_variant(int64_t len);
scan_variant assemble_variant(int64_t len, int64_t chunk_start, int64_t total);

// The state a scan owns: the compressed lists of every seed and the two
// diagonal tables. pos_t holds positions: int32_t whenever they fit.
//
// last_pos holds, per diagonal slot, the end of the last hit recorded there
// plus `base`, times two, plus one when `linked` holds that hit's tuple (a
// lone first hit has none); -1 when never written. `base` grows past every
// value of the previous chunk (by more than rho) between second-file chunks,
// so old entries can no longer pass any test: the tables behave as cleared for
// each chunk without being cleared. `linked` is only read through a slot whose
// entry passed the neighbour test and says it is linked. Without -c 1 the
// same entries are kept in `recent` while they can still pass a test, and
// `codes` stands for block_max (search/recent_slots.h, search/block_codes.h).
// A large table read at random: one block on huge pages where the system
// grants them, so that its reads do not also miss the address translation.
template <class T>
struct slot_table {
    T* cells = nullptr;
    size_t size = 0;
    slot_table() = default;
    slot_table(const slot_table&) = delete;
    slot_table& operator=(const slot_table&) = delete;
    ~slot_table() { release(); }
    // The cells left unwritten, for fill/fill_range to set; on failure the
    // allocation message of `object`.
    void reserve(size_t n, const char* object, const char* function);
    void fill(T value);
    void fill_range(size_t from, size_t to, T value);
    void release();
    T* data() { return cells; }
    T& operator[](size_t k) { return cells[k]; }
};

template <class pos_t>
struct scan_tables {
    feature* f = nullptr;
    position_list<pos_t> index[max_seeds];
    slot_table<pos_t> last_pos;
    linked_slots linked;
    // The largest entry ever written in each block of 16 slots since the
    // tables were last filled: a bound that rules out most neighbour searches.
    slot_table<pos_t> block_max;
    // Without -c 1 (whose entries may end far ahead of the scan) the entries
    // are kept in `recent` while they can pass a test and the block test reads
    // `codes`: last_pos and block_max stay empty.
    bool compact = false;
    recent_slots<pos_t> recent;
    block_codes codes;
    int64_t diag_slots = 0;  // of each table: diagonal d on slot d mod diag_slots
    // Whether diag_slots is the indexed length rounded up a little rather than
    // up to a power of two (which the hit loop folds with a mask, faster).
    bool exact_slots = false;
    int64_t base = 0;
    // Set when these tables serve a scan of other second-file records beside
    // the scan that built the index: that scan's lists, read only.
    const position_list<pos_t>* shared_index = nullptr;
};

// Whether the scans keep their entries in recent_slots rather than last_pos.
bool compact_slot_entries();
// Whether int32_t positions can serve an indexed length and a longest scanned one.
bool positions_fit_32(int64_t indexed_len, int64_t longest_scanned);
// The slots of each diagonal table for an indexed length: a power of two, or
// with `exact` the length rounded up to a multiple of 65536.
int64_t diagonal_slots(int64_t indexed_len, bool exact);

// Scan set-up: head list, diag_offset, index of every seed, diagonal tables.
template <class pos_t>
void open_scan(scan_tables<pos_t>& st, feature* f, int64_t diag_offset);
// Before a second-file chunk other than the first: the tables behave as cleared.
template <class pos_t>
void next_scanned_chunk(scan_tables<pos_t>& st, int64_t previous_len, int64_t next_len);
// The hit loop over S2, with the periodic hand-overs; when it returns, the
// chain thread has done them all and the lists not yet dispatched are in the chain.
// Without `wait`, the hand-overs may still be in the chain thread's hands.
template <class pos_t>
void scan_positions(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var,
                    bool wait = true);
// Chains are handed to the chain thread every this many scanned positions.
inline constexpr int64_t chain_period = 32768;
// A hand-over position of the hit loop and the last list of the chain then.
struct chain_mark {
    int64_t pos;
    tuple_list* last;
};
// The hit loop over positions [from, to) of S2 alone, the tables holding the
// state at `from`. With `marks`, no hand-over is made: each hand-over
// position's mark is appended there instead.
template <class pos_t>
void scan_span(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var, int64_t from,
               int64_t to, std::vector<chain_mark>* marks);
// End of a scanned sequence: every remaining chain is processed.
template <class pos_t>
void close_scanned_sequence(scan_tables<pos_t>& st, const uint8_t* S2, int64_t L2, const scan_variant& var);
// Releases the tables and the compressed lists.
template <class pos_t>
void close_scan(scan_tables<pos_t>& st);

// Assemble's scan of second-file records [from, to) on st's feature: each
// record scanned and its chains processed; `fresh` when the tables have seen
// no record yet.
template <class pos_t>
void scan_records(scan_tables<pos_t>& st, const dna_file& second, int64_t from, int64_t to, bool fresh);
// Tables of their own for feature h, a scan of other records beside st's
// (st's index; tables of the indexed length, or with `same_layout` of st's).
template <class pos_t>
void open_side_scan(scan_tables<pos_t>& hs, const scan_tables<pos_t>& st, feature* h, bool same_layout = false);
