// Run-wide products of the first file: its reverse complement chunk by chunk,
// and the progress dots allotted to each chunk.
#pragma once

#include <cstdint>
#include <vector>

// Chunk i keeps its start and size: position s + p of the result stands for
// position s + L - 1 - p of `data`. Bytes outside every chunk are left 0.
int CreateDataReverseComplement(const uint8_t* data, int64_t size, int64_t nbchunks,
                                const int64_t* chunksize, const int64_t* chunkstart,
                                std::vector<uint8_t>& data_rev);

// Dots of a run-wide budget of 40 (both strands) or 80 per strand, cumulative
// ceil(B * D / T) after each chunk; all zero when the sizes sum to 0.
std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize);
