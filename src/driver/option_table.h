// The options of the command line as data: both names, the kind of value, the
// accepted range (inclusive) and the run_parameters fields it sets. The parser
// (command_line.cpp) reads values and tests ranges from these rows alone.
#pragma once

#include <cstdint>

#include "common/run_parameters.h"

enum class option_kind : uint8_t {
    help,       // usage text, then the run ends
    version,    // version line, then the run ends
    flag,       // no value; the field becomes 1
    integer,    // one integer; range tested on the value as unsigned
    real,       // one real
    int_pair,   // "%ld,%ld"
    gaps,       // "%ld,%ld" into the gap costs, made negative with a warning
    real_pair,  // "%lf,%lf"
    sort,       // sort request: key, mode and chunk order
    matrix,     // built-in scoring matrix number
    costs,      // 1 to 4 costs, or the 16 values of the A/C/G/T block
    output,     // output file name
    pattern,    // seed patterns
};

struct option_spec {
    const char* short_name;
    const char* long_name;
    option_kind kind;
    int64_t int_min = 0, int_max = 0;     // integer, int_pair, gaps, sort, matrix
    double real_min = 0, real_max = 0;    // real, real_pair
    int64_t run_parameters::*int_field = nullptr;   // flag, integer, first of a pair
    int64_t run_parameters::*int_field2 = nullptr;  // second of a pair
    double run_parameters::*real_field = nullptr;   // real, first of a pair
    double run_parameters::*real_field2 = nullptr;  // second of a pair
};

// The row whose short or long name equals `argument` exactly, or nullptr.
const option_spec* find_option(const char* argument);
