// What the processor running vesk can do, for the code paths that need more
// than the baseline x86-64 instructions (they keep an exact plain path), and
// how many processors it may use.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdint>

inline bool processor_has_avx2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Processors this process may run on.
inline int64_t available_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? online : 1;
}
