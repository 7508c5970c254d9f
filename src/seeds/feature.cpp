#include "seeds/feature.h"

#include <new>

#include "common/messages.h"

feature* InitFeature()
{
    feature* f = new (std::nothrow) feature;
    if (f == nullptr)
        allocation_failed("feature", "InitFeature");
    return f;
}

void charge_time(feature* f, uint64_t& timer)
{
    const clock_t now = clock();
    timer += static_cast<uint64_t>(now - f->last_clock);
    f->last_clock = now;
}
