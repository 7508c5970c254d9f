/*
 * Holds the command-line options as a constant table and looks up a row by name. Small constexpr
 * builders, one per shape of option, fill the rows, so that each row states only what its kind
 * needs. A lookup compares the argument with both names of each row in turn and hands back the row
 * itself, which nothing here changes.
 */
#include "driver/option_table.h"

#include <cstring>

namespace {

using rp_t = run_parameters;
using int_field = int64_t run_parameters::*;
using real_field = double run_parameters::*;

constexpr int64_t int32_top = 2147483647;

// For kinds that need neither range nor field: both stay at the zero and null defaults of
// option_spec, so the kind alone must tell what to do.
constexpr option_spec plain(const char* s, const char* l, option_kind kind)
{
    return {s, l, kind};
}
constexpr option_spec flag(const char* s, const char* l, int_field field)
{
    return {s, l, option_kind::flag, 0, 0, 0, 0, field};
}
// Sort and matrix pass their own kind and a null field: their range is in the row, but no single
// field to store into.
constexpr option_spec integer(const char* s, const char* l, int64_t min, int64_t max, int_field field = nullptr,
                              option_kind kind = option_kind::integer)
{
    return {s, l, kind, min, max, 0, 0, field};
}
constexpr option_spec int_pair(const char* s, const char* l, option_kind kind, int64_t min, int64_t max,
                               int_field first, int_field second)
{
    return {s, l, kind, min, max, 0, 0, first, second};
}
constexpr option_spec real(const char* s, const char* l, double min, double max, real_field field)
{
    // Values go by position: the zeros and nulls skip the integer members, so a member added or
    // moved in option_spec shifts every builder.
    return {s, l, option_kind::real, 0, 0, min, max, nullptr, nullptr, field};
}
constexpr option_spec real_pair(const char* s, const char* l, double min, double max, real_field first,
                                real_field second)
{
    return {s, l, option_kind::real_pair, 0, 0, min, max, nullptr, nullptr, first, second};
}

// Names must stay unique, since the first match wins. Case matters: -w takes one real, -W a pair
// of integers.
constexpr option_spec options[] = {
    plain("-h", "--help", option_kind::help),
    integer("-d", "--display", 0, 10, &rp_t::gp_display),
    integer("-r", "--reverse", 0, 2, &rp_t::gp_strands),
    flag("-l", "--lowercase", &rp_t::gp_lowercase),
    integer("-s", "--sort", 0, 89, nullptr, option_kind::sort),
    plain("-o", "--output", option_kind::output),
    integer("-T", "--Tandems", 0, int32_top, &rp_t::gp_tandem),
    integer("-O", "--nbO", 1, int32_top, &rp_t::gp_max_ungapped),
    integer("-S", "--nbs", 0, int32_top, &rp_t::gp_selected_chunk),
    integer("-M", "--Matrix", 0, 4, nullptr, option_kind::matrix),
    plain("-C", "--Costs", option_kind::costs),
    int_pair("-G", "--Gaps", option_kind::gaps, -100000, 100000, &rp_t::gp_gap_open, &rp_t::gp_gap_extend),
    integer("-X", "--Xdrop", 0, 100, &rp_t::gp_xdrop),
    real("-E", "--Expectation", 1e-100, 1e10, &rp_t::gp_evalue),
    real_pair("-L", "--Lambda", 1e-9, 1e9, &rp_t::gp_lambda, &rp_t::gp_K),
    int_pair("-W", "--Windows", option_kind::int_pair, 0, int32_top, &rp_t::gp_window_min, &rp_t::gp_window_max),
    real("-w", "--window", 0, 1e16, &rp_t::gp_window_coef),
    plain("-p", "--pattern", option_kind::pattern),
    integer("-c", "--hitcriterion", 1, 2, &rp_t::gp_hit_criterion),
    real("-e", "--entropy", 0, 6, &rp_t::gp_entropy),
    real("-t", "--trim", 0, 1e100, &rp_t::gp_trim),
    plain("-v", "--version", option_kind::version),
    integer("-m", "--mutations", 0, 99, &rp_t::gp_mutation),
    integer("-a", "--alpha", 1, 99, &rp_t::gp_alpha),
    integer("-i", "--indels", 0, 100, &rp_t::gp_indel),
    integer("-P", "--threads", 1, int32_top, &rp_t::gp_threads),
    flag("-q", "--quiet", &rp_t::gp_quiet),
};

}  // namespace

// The whole argument must match, so "-d5" finds nothing while "-d" does. The row lives as long as
// the program.
const option_spec* find_option(const char* argument)
{
    for (const option_spec& option : options)
        if (strcmp(argument, option.short_name) == 0 || strcmp(argument, option.long_name) == 0)
            return &option;
    return nullptr;
}
