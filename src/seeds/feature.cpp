#include "seeds/feature.h"

#include <cstdlib>
#include <new>

#include "common/checked_alloc.h"
#include "common/directtable.h"
#include "common/messages.h"
#include "common/thread_clock.h"

feature* InitFeature()
{
    feature* f = new (std::nothrow) feature;
    if (f == nullptr)
        allocation_failed("feature", "InitFeature");
    // The key-space tables of each seed wait for its first index build.
    for (int64_t& entry : f->keycode_first_list_nb)
        entry = 0;
    for (int64_t*& listed : f->keycode_first_list_pos) {
        listed = new (std::nothrow) int64_t[keycode_list_max];
        if (listed == nullptr)
            allocation_failed("feature->keycode_first_list_pos[i]", "AllocInitFeature");
    }
    f->progress_dots = 1;
    // Zeroed pages come from the system untouched: eight features cost no time here.
    f->buffer01 = zeroed_work_area(buffer01_cells + 1, "feature->buffer01", "initialise_aligment");
    // TUcount lives in the record itself: nothing to allocate, all zero.
    f->tri_joint = int_directtable(tri_joint_rows, 64, 0);
    return f;
}

void charge_time(feature* f, uint64_t& timer)
{
    const uint64_t now = thread_cpu_ticks();
    add_ticks(timer, now - f->last_clock);
    f->last_clock = now;
}
