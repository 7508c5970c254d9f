// The keycode a seed reads from a window of coded bases.
#pragma once

#include <cstdint>

inline constexpr int64_t no_keycode = -1;

// Keycode of the window [start, start + span of seed) of `seq`, or no_keycode.
// The caller guarantees the window lies inside the sequence.
int64_t ComputeKeycode(int64_t seed, const uint8_t* seq, int64_t start);
