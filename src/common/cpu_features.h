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

// Code between these two is built for AVX2, by GCC or by Clang (which ignores
// GCC's target pragma); it runs only after processor_has_avx2().
#if defined(__clang__)
#define VESK_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VESK_AVX2_END _Pragma("clang attribute pop")
#else
#define VESK_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VESK_AVX2_END _Pragma("GCC pop_options")
#endif

inline bool processor_has_avx2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// AVX-512 with the 256-bit (VL) and byte (BW) forms, as VESK_AVX512_TARGET builds for.
inline bool processor_has_avx512_vl_bw()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512bw");
    return has;
#else
    return false;
#endif
}
#define VESK_AVX512_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))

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
