// Sorting of alignment lists by one of nine keys within one of nine chunk-order
// modes (-s: units digit = key, tens digit = mode). A larger key sorts first.
//
// Only bits 30 down to 0 of a key take part (key_rank): a negative key or one
// of 2^31 or more is ordered by its low 31 bits, so for key 2 (never positive)
// the negative keys come first in decreasing order, then the zeros. The merges
// of merge_lists.h compare ranks too, so every step agrees on one order.
//
// All operations relink `next` fields; none copies, frees or allocates.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "seeds/feature.h"

struct list_MA {
    MA* first = nullptr;
    MA* last = nullptr;
};

using sort_key_function = int64_t (*)(const MA*);
using chunk_order_function = int64_t (*)(const MA*);

int64_t key_score(const MA* ma);
int64_t key_entropy(const MA* ma);
int64_t key_mutual_info(const MA* ma);
int64_t key_entropy_score(const MA* ma);
int64_t key_pos1(const MA* ma);  // reads the first file's chunk sizes
int64_t key_pos2(const MA* ma);
int64_t key_align_id(const MA* ma);
int64_t key_seq1_id(const MA* ma);
int64_t key_seq2_id(const MA* ma);

int64_t order_chunk1(const MA* ma);
int64_t order_chunk2(const MA* ma);
int64_t order_chunk_pair(const MA* ma);  // one value per record pair; reads the first file's chunk count

// rp.gp_sort_key indexes sort_keys; rp.gp_chunk_order indexes chunk_orders
// (0: none, 1: order_chunk1, 2: order_chunk2, 3: order_chunk_pair).
inline constexpr sort_key_function sort_keys[9] = {
    key_score,   key_entropy,  key_mutual_info, key_entropy_score, key_pos1,
    key_pos2,    key_align_id, key_seq1_id,     key_seq2_id,
};
inline constexpr chunk_order_function chunk_orders[4] = {nullptr, order_chunk1, order_chunk2, order_chunk_pair};
inline constexpr int64_t chunk_order_none = 0, chunk_order_1 = 1, chunk_order_2 = 2, chunk_order_pair = 3;

// The run's key of `ma`, reduced to the bits that order it.
int64_t key_rank(const MA* ma);

// Stable sort of head..tail by decreasing key_rank. In block mode the unit is a
// block (an alignment and the directly following ones with the same chunk-order
// value), ordered by its first alignment and moved whole. `bit` is the top bit
// taken into account (callers pass 2^30). Head and tail are updated and the
// tail's next is cleared.
void RadixSort_MAList(MA** head, MA** tail, int64_t bit, bool block_mode);

inline constexpr int64_t sort_top_bit = 1073741824;

// The strand's list after grouping: whole (-s below 20) or each run of one
// second-file chunk alone.
void Sort_feature_MAList(feature* f);

// Which sorts a sort mode asks for: the chunk worker's block sort of its merged
// list (modes 5 to 8) and the driver's final block sort (modes 4, 6, 8).
bool chunk_list_sorted(int64_t sort_mode);
bool final_list_sorted(int64_t sort_mode);

// The chunk worker's block sort, when the mode asks for it.
void SortChunkList(list_MA& list);

// The driver's final ordering of the run-wide list after all chunk workers
// ended (main thread): mode 6 switches to order_chunk1 first.
void FinalSort_MAList();
