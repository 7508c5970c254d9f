// What the processor running vesk can do, for the code paths that need more
// than the baseline x86-64 instructions (they keep an exact plain path), and
// how many processors it may use.
//
// The thread cap (-P) bounds the threads of the process alive at once, the
// calling thread included: every place that starts threads sizes itself from
// available_processors() (which never exceeds the cap) or, when it starts a
// fixed number of threads, from thread_cap(). It is set once, before any thread
// is started.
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

namespace cpu_detail {
inline int64_t thread_cap = 0;
}

// Most threads alive at once, the calling thread included; 0 when uncapped.
inline int64_t thread_cap()
{
    return cpu_detail::thread_cap;
}
inline void set_thread_cap(int64_t cap)
{
    cpu_detail::thread_cap = cap;
}

// Processors this process may run on, at most the thread cap.
inline int64_t available_processors()
{
    int64_t n = 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        n = CPU_COUNT(&set);
    } else {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? online : 1;
    }
    return thread_cap() > 0 && thread_cap() < n ? thread_cap() : n;
}
