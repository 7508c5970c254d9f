// Shared set-up of the search tests: run parameters with the default costs
// (match 5, transversion -4, transition -3, gaps -16/-4, X 25) and the
// default seeds, rho 135, delta 6; coded sequences; a bare feature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "run_parameters_guard.h"
#include "search/extension.h"
#include "seeds/feature.h"
#include "seeds/seed_patterns.h"
#include "sequence/letter_code.h"
#include "test_sequences.h"

inline void setup_search_parameters()
{
    reset_run_parameters();
    rp.rho = 135;
    rp.delta = 6;
    rp.rho_delta_window = rp.rho + rp.delta + 1;
}

// Letter codes of a text of sequence letters.
inline std::vector<uint8_t> coded(std::string_view text)
{
    return letter_codes(text);
}

inline std::string repeat(std::string_view unit, int64_t times)
{
    std::string out;
    for (int64_t k = 0; k < times; k++)
        out += unit;
    return out;
}

// The work buffer of the extension is shared by every test feature (it is
// 32 MiB); features themselves are cheap.
inline int64_t* shared_buffer01()
{
    static int64_t* buffer = initialise_aligment(buffer01_cells);
    return buffer;
}

// Test features stay reachable for the whole run (their pools and MAs with them).
inline feature* new_test_feature()
{
    static auto* features = new std::vector<feature*>;  // never destroyed
    feature* f = new feature;
    f->buffer01 = shared_buffer01();
    features->push_back(f);
    return f;
}
