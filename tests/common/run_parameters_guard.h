// The run-wide record in unit tests. Tests set the fields they need on the
// global `rp`; these helpers give each test a known start and put back what
// it changed, so that no setting leaks into the next test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/directtable.h"
#include "common/run_parameters.h"
#include "driver/command_line.h"
#include "driver/scoring_matrix.h"
#include "seeds/seed_patterns.h"

// Default parameters, default seeds and the default substitution table, as
// after a command line with no options. The table is allocated once and
// reused by every reset.
inline void reset_run_parameters()
{
    int64_t** table = rp.substitution_table;
    rp = run_parameters{};
    rp.substitution_table = table;
    if (table == nullptr)
        AllocSubstitutionTable();
    InstallDefaultSeeds();
    BuildSubstitutionTable();
}

// Reads `args` as the options after the program name.
inline void parse_command_line(std::vector<std::string> args)
{
    args.insert(args.begin(), "vesk");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

// Keeps a copy of `rp` from its construction and restores it on destruction.
// As a fixture member it spans SetUp and TearDown.
class run_parameters_guard {
public:
    run_parameters_guard() : saved_(rp) {}
    ~run_parameters_guard() { rp = saved_; }
    run_parameters_guard(const run_parameters_guard&) = delete;
    run_parameters_guard& operator=(const run_parameters_guard&) = delete;

private:
    run_parameters saved_;
};

// A substitution table of the test's own, built from the costs in `rp` at
// construction and freed on destruction. Declare it after a
// run_parameters_guard, so that the guard puts back the previous table.
class test_substitution_table {
public:
    test_substitution_table()
    {
        rp.substitution_table = int_directtable(32, 32, 0);
        BuildSubstitutionTable();
    }
    ~test_substitution_table() { free_directtable(rp.substitution_table); }
    test_substitution_table(const test_substitution_table&) = delete;
    test_substitution_table& operator=(const test_substitution_table&) = delete;
};
