// The seed set: parsing of -p, normalisation, weights and spans, and the order
// of the seeds (increasing span). The set lives in run_parameters.
#pragma once

#include <cstdint>

#include "common/seed_types.h"

// Installs the two default seeds with their precomputed weights and spans.
void InstallDefaultSeeds();

// How a refused -p value ends the run: the command line's error path, which
// writes its three parts and the usage text.
using seed_option_refusal = void (*)(const char* a, const char* b, const char* c);

// Replaces the whole seed set from a -p value; `option` is the option as typed.
// A refused value calls `refuse`, which does not return.
void ParseSeedOption(const char* option, const char* value, seed_option_refusal refuse);

// Normalises every pattern, recomputes weights and spans and sorts the seeds.
void CheckSeedPatterns();
