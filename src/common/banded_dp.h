// Minus infinity of every banded dynamic programming: the search's bridges
// and extensions and the re-alignment of the columns share it, so that a
// dropped cell means the same to all of them.
#pragma once

#include <cstdint>

inline constexpr int64_t SG_NEG_INF = -1056964608;
