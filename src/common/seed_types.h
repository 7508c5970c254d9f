// The sizes and compiled form of a seed set that the run-wide record holds;
// the seeds themselves are parsed and compiled in seeds/.
#pragma once

#include <cstdint>

inline constexpr int64_t max_seeds = 32;

// One pattern position, compiled: for each letter code, the bits the symbol
// appends for that base already shifted to their place in the keycode, or
// `refused_base` when the symbol does not accept the base. A keycode is then the
// OR of one entry per position, with no chain of shifts from one to the next.
inline constexpr uint64_t refused_base = uint64_t{1} << 63;
struct keycode_step {
    uint64_t value[32];
};
