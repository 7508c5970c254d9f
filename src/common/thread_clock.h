// The processor time of the calling thread, in microseconds (the run report's
// ticks). Each thread reads its own clock, so time charged from several
// threads adds up to the process's user + system time.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

inline uint64_t thread_cpu_ticks()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Adds `ticks` to a timer that other threads may add to at the same time.
inline void add_ticks(uint64_t& timer, uint64_t ticks)
{
    std::atomic_ref<uint64_t>(timer).fetch_add(ticks, std::memory_order_relaxed);
}
