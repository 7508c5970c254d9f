// The scans of the second sequence against a feature's indexed chunk.
#pragma once

#include <cstdint>

#include "seeds/feature.h"
#include "sequence/dna_file.h"

// Single-chunk self-comparison, forward strand.
void ScanSelf(const uint8_t* seq, int64_t len, feature* f);
// Single-chunk self-comparison, reverse strand: `rev` is indexed, `fwd` scanned.
void ScanSelfReverse(const uint8_t* rev, const uint8_t* fwd, int64_t len, feature* f);
// Every chunk of the second file against the indexed sequence.
void Assemble(const uint8_t* seq, int64_t len, const dna_file& second, feature* f);
