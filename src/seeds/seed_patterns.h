// The seed set: parsing of -p, normalisation, weights and spans, and the order
// of the seeds (increasing span). The set lives in run_parameters.
#pragma once

#include <cstdint>

inline constexpr int64_t max_seeds = 32;

// Installs the two default seeds with their precomputed weights and spans.
void InstallDefaultSeeds();

// Replaces the whole seed set from a -p value; `option` is the option as typed.
// Errors end the run through the command-line error path.
void ParseSeedOption(const char* option, const char* value);

// Normalises every pattern, recomputes weights and spans and sorts the seeds.
void CheckSeedPatterns();
