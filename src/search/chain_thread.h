// The feature's chain thread: started with the first hand-over of its scan and
// kept until the search ends. The scan hands over, every 32768 positions, the
// position and the last list as they stand (chain_scan_pos, chain_tl_last of
// dispatch.h); the thread runs one non-final dispatch per hand-over, in order.
// Up to chain_queue_depth hand-overs wait for it, so the scan goes on while
// chains are processed and only waits when it is that far ahead. What each
// dispatch takes depends on its hand-over alone, never on how far the scan has
// got since, so the alignments do not depend on timing. Under a thread cap
// that leaves no room for it (ChainThreadBeside false), and on a record that
// scans second-file records beside the feature's scan (chains_inline), the
// scanning thread does each dispatch itself when it hands it over.
//
// Strand worker only, on its own feature.
#pragma once

#include <cstdint>

#include "seeds/feature.h"

inline constexpr int64_t chain_queue_depth = 3;

// Queues a dispatch of the lists before tl_last against position p.
void HandOverChains(feature* f, int64_t p);
// The same with the last list given: a scan whose chain is put together
// behind the scanning hands over what the chain held at position p.
void HandOverChainsAt(feature* f, int64_t p, tuple_list* last);
// The same unless the queue is full: then false, and nothing is queued.
bool TryHandOverChainsAt(feature* f, int64_t p, tuple_list* last);
// Returns once every queued dispatch is done, with the records they released
// back on the free list: the chain is the strand worker's alone again.
void WaitForChains(feature* f);
// Ends the feature's chain thread, its queue empty (WaitForChains): the
// threads that run after the search stay within the thread cap.
void StopChainThread(feature* f);

// Whether the end of each second-file record but the last of a scan is handed
// over to the chain thread (HandOverRecordEnd) rather than dispatched by the
// strand worker after a wait: with a chain thread beside the scan, for a
// record alone, unless -c 1 (the scan reads thresholds the chain stage raises).
bool RecordEndsHandedOver(const feature* f);
// At the end of a record: an empty list closes the chain, and a dispatch of
// every list before it (all closed: no later hit can reach them) is queued
// against that record's letters and chunk, which is what the dispatch that
// ends the record would do. The scan goes on with the next record meanwhile.
void HandOverRecordEnd(feature* f);
