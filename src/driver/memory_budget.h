// How much of the first file is indexed at once, so that the run stays within
// 16 bytes per indexed first-file base + 1 per second-file base + 200 MiB.
//
// The budget is that bound less what the run holds whatever it indexes (the
// letters, the features' key-space tables, a reserve for the rest). A chunk
// worker holds the estimated bytes of its group's index and diagonal tables
// while it searches the group: both strands side by side when they fit the
// budget, else one after the other. A worker starts a group only when the
// bytes held and the tuple pools (search/tuple_pool.h: as they are, plus what
// the groups searched at once may still add to them) leave room for it, or
// when no other worker holds any; a worker refused waits for a group to end
// and asks again.
// Which worker searches which group does not change the result, so neither
// does the budget.
#pragma once

#include <cstdint>

// VESK_MEMORY_MIB, or 0 when it is unset or empty: the budget in MiB instead of
// the one computed from the bound. Any other value than 1 to 2^24 ends the run
// (checked before the -o file is opened).
int64_t GivenMemoryBudget();
// Sets the budget (main thread, once the groups are formed and the chunk
// workers planned), and whether the diagonal tables are of the indexed length
// (slower to fold) or a power of two: the latter when the workers' groups fit
// the budget together with them.
void PlanMemoryBudget(int64_t chunk_workers, bool strands_beside);

// What a chunk worker holds for one group.
struct group_memory {
    int64_t bytes = 0;
    int64_t worker = 0;
    int64_t releases_seen = 0;  // when refused: the groups released by then
    bool strands_beside = false;
};
// Whether chunk worker `worker` (below 4) may start now the group of
// `indexed` positions (a record, or a group's virtual length); if so, h holds
// its memory and says whether its strands run side by side (asked only when
// the thread plan has them so). Besides the index and tables, the group may
// grow its worker's tuple pools up to what they hold between groups plus a
// fixed share per position; a pool already that large is not counted again.
bool admit_group(int64_t worker, int64_t indexed, bool grouped, bool beside_planned, group_memory& h);
void release_group(group_memory& h);
// After a refusal: returns once some group has been released since (one was
// held then, so one will be).
void wait_for_release(const group_memory& h);
// A worker refused before its first group ends (for the report).
void leave_groups();
// For the run report: one line saying how the budget limited the search, or
// nothing when it did not.
void PrintMemoryBudget();
