// Creation and release of tuples, tuple lists and MAs.
//
// Tuples and tuple lists come from the feature's pool: blocks of a few
// thousand records, allocated as the need grows and kept for the whole run,
// so the scan allocates nothing per hit.
//
// Thread rule (no lock per record, no atomic free list): the pool has a free list, used
// only by the strand worker (CreateTuple, CreateTupleList), and a returned
// list, which receives EVERY release, whichever thread makes it. Releases come
// from the one thread that runs ProcessChain for the feature (its chain thread
// during the scan, the strand worker for the final dispatch) and from the
// strand worker's post-processing (filter, grouping) after the scan; never
// from two threads at once. ReclaimReleased moves the returned records to the
// free list; the strand worker calls it only while no chain thread of the
// feature runs (at scan set-up and after each join), so the join orders every
// release before the reuse of its record.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "seeds/feature.h"

// Creates a feature's pool (the driver, once a feature is made). The first
// CreateTuple or CreateTupleList of a feature without one creates it too.
tuple_pool* CreateTuplePool();

// A new tuple {end2, diag, size} with no successor. Strand worker only.
tuple* CreateTuple(feature* f, int64_t end2, int64_t diag, int64_t size);
// A new empty tuple list with no successor. Strand worker only. `object` names
// it in the allocation message: "_tl_tmp" for the scan's lists, "tl" for the
// head list of the feature's chain.
tuple_list* CreateTupleList(feature* f, const char* object = "_tl_tmp");

// Give back one tuple, a tuple and every tuple after it, or a list together
// with the tuples it still holds. The records go to the returned list.
void ReleaseTuple(feature* f, tuple* t);
void ReleaseTupleChain(feature* f, tuple* first);
void ReleaseTupleList(feature* f, tuple_list* list);

// Moves the records that `helper` (a chain helper's record, which only
// releases) got back onto the returned list of `f`. Called by the thread that
// releases for `f`, once the helper's thread has ended.
void TakeReleased(feature* f, feature* helper);

// Moves the returned records to the free list. Strand worker only, while no
// chain thread of the feature runs.
void ReclaimReleased(feature* f);

// Free records shared by the pools of a strand's range scans: a pool whose
// free list runs out takes a batch of them before it allocates a block, so
// that records freed on one pool serve the others. ShareSpareRecords makes
// f's pool take from `s` (none: stop); PutSpareRecords gives every free
// record of f to `s`, TakeSpareRecords every record of `s` to f. Each call
// is made by the thread that may take from f's pool at the time.
struct spare_records;
spare_records* CreateSpareRecords();
void DeleteSpareRecords(spare_records* s);
void ShareSpareRecords(feature* f, spare_records* s);
void PutSpareRecords(feature* f, spare_records* s);
void TakeSpareRecords(feature* f, spare_records* s);
// The records `from` handed out count as handed out by `to` (whose releases
// gave them back), for PoolBytesInUse.
void MoveTakenCount(feature* to, feature* from);

// The chain thread, at the end of each dispatch: its returned records are
// handed back, so that the strand worker may take them while later dispatches
// run (ReclaimHandedBack). Both take the pool's lock, once per dispatch.
void HandBackReleased(feature* f);
void ReclaimHandedBack(feature* f);

// The bytes of every pool's blocks so far (they are kept for the run) and of
// the MAs alive.
int64_t PoolBytes();
// The bytes of f's pool's blocks so far (any thread), and of the records it
// has handed out and not got back (the alignments kept, the chains open):
// the latter only while none of f's threads runs.
int64_t PoolBytesOf(const feature* f);
int64_t PoolBytesInUse(const feature* f);

// Takes the run ending at `last` out of `list`: its predecessor `pred` (or the
// list's head, when there is none) is linked to the tuple after the run, and
// the run ends with last->next = none.
void UnlinkTupleRun(tuple_list* list, tuple* pred, tuple* last);

// Creates an MA from the run first..last of `list` (predecessor `pred`, or none
// when the run starts the list), takes the run out of the list, removes the
// feature's diag_offset from the run's diagonals and appends the MA to the
// feature's alignment list.
MA* CreateMA(int64_t start1, int64_t start2, int64_t end1, int64_t end2, int64_t left_score,
             int64_t right_score, double entropy, tuple_list* list, tuple* pred, tuple* first, tuple* last,
             int64_t score, feature* f);
// Frees an MA (filter, grouping) and releases the tuples it still owns.
void ReleaseMA(feature* f, MA* ma);
