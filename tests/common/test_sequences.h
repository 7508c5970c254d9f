// Sequences for the unit tests, written as letters and handed to the code as
// letter codes (positions in the alphabet of sequence/letter_code.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sequence/letter_code.h"

inline std::vector<uint8_t> letter_codes(std::string_view letters)
{
    std::vector<uint8_t> out;
    out.reserve(letters.size());
    for (char ch : letters)
        out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(ch)]));
    return out;
}
