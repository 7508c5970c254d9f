// The five built-in scoring matrices and the 32 x 32 substitution table
// (row: letter of the first, indexed sequence; column: of the second).
#pragma once

#include <cstdint>

struct builtin_matrix {
    int64_t match, mismatch, transition, other, gap_open, gap_extend;
};
inline constexpr builtin_matrix builtin_matrices[5] = {
    {1, -3, -2, -3, -8, -2},
    {2, -3, -2, -3, -12, -4},
    {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4},
    {5, -4, -2, -4, -16, -4},
};

// Allocates the table (zeros) once at start-up.
void AllocSubstitutionTable();
// Fills the table from gp_costs; raises matrix_abs_max.
void BuildSubstitutionTable();
// -M n.
void SelectBuiltinMatrix(int64_t n);
// -C with 1 to 4 values (short form) or 16 values (full form); values already parsed.
void SetShortCosts(const int64_t* values, int count);
void SetFullMatrix(const int64_t values[16]);
