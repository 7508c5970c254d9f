// The keycode a seed reads from a window of coded bases.
//
// Every position of the window must hold an unmasked letter (masked_letter of
// letter_code.h: the ambiguity letters always, lower case under -l), jokers
// included; each seed symbol then accepts some bases and appends 0, 1 or 2 bits,
// the first pattern position giving the most significant bits. The keycode is
// below 2^weight of the seed.
//
// ComputeKeycode runs on the compiled form of the seed set (rp.gv_keycode_steps),
// which CompileKeycodeSteps rebuilds whenever the set changes; it is read-only
// once the workers start, so any thread may compute keycodes.
#pragma once

#include <cstdint>

#include "common/seed_types.h"

inline constexpr int64_t no_keycode = -1;

// Rebuilds rp.gv_keycode_steps from the stored (normalised) patterns.
void CompileKeycodeSteps();

// Keycode of the window [start, start + span of seed) of `seq`, or no_keycode.
// The caller guarantees the window lies inside the sequence.
int64_t ComputeKeycode(int64_t seed, const uint8_t* seq, int64_t start);
// The keycodes of the nb windows starting at start, start + 1, ... into out
// (-1 for none): the index build's form of ComputeKeycode.
void ComputeKeycodes(int64_t seed, const uint8_t* seq, int64_t start, int64_t nb, int32_t* out);
