// The chain stage of a group of records (seeds/record_group.h): each record's
// chain of tuple lists is handed to ProcessChain under the rules of a single
// record's scan, with its own snapshot, so that what each record finds does
// not depend on the other records of its group.
#pragma once

#include <cstdint>

#include "seeds/feature.h"
#include "seeds/record_group.h"

// Every record's snapshot for a dispatch against scan position p, taken at
// once (strand worker, when it dispatches itself).
void SnapshotRecordChains(record_group& g, int64_t p);
// The same through the chain thread's queue: the strand worker keeps every
// record's last list in hand-over slot `slot` as it queues it, and the chain
// thread sets the records' snapshots from it before that dispatch.
void RecordHandOver(record_group& g, int64_t slot);
void TakeRecordHandOver(record_group& g, int64_t slot, int64_t p);
// Where the scan has waited for the chain thread: its copies of the thresholds.
void RefreshRecordThresholds(record_group& g);
// DispatchChains on every record of f's group, in record order, with f's
// chain helpers and batch.
void DispatchRecordChains(feature* f, const uint8_t* S2, int64_t L2, bool final);
