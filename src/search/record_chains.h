// The chain stage of a group of records (seeds/record_group.h): each record's
// chain of tuple lists is handed to ProcessChain under the rules of a single
// record's scan, with its own snapshot, so that what each record finds does
// not depend on the other records of its group.
#pragma once

#include <cstdint>

#include "seeds/feature.h"
#include "seeds/record_group.h"

// Before a chain thread starts at scan position p (strand worker, no chain
// thread running): every record's snapshot.
void SnapshotRecordChains(record_group& g, int64_t p);
// Where the scan has joined its chain thread: its copies of the thresholds.
void RefreshRecordThresholds(record_group& g);
// DispatchChains on every record of f's group, in record order, with f's
// chain helpers and batch.
void DispatchRecordChains(feature* f, const uint8_t* S2, int64_t L2, bool final);
