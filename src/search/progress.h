// Progress dots of a strand worker on standard error.
#pragma once

#include <cstdint>

#include "seeds/feature.h"

// Writes the dots due for having reached `position` of `total`: 40 per strand
// worker with a selected chunk and both strands, 80 with one strand, and the
// chunk's allotment of the dots table when every chunk is processed.
void ShowProgress(int64_t position, int64_t total, feature* f);
