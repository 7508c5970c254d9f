// What the processor running vesk can do, for the code paths that need more
// than the baseline x86-64 instructions (they keep an exact plain path).
#pragma once

inline bool processor_has_avx2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}
