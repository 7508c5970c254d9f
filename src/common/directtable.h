// Two-dimensional tables of signed 64-bit cells in one block: an array of row
// pointers followed by the rows back to back. One free_directtable releases it.
#pragma once

#include <cstdint>

// Every cell is set to `initial`; on allocation failure the process ends with
// the "itable" / "int_directtable" allocation message.
int64_t** int_directtable(int64_t rows, int64_t columns, int64_t initial);
void free_directtable(int64_t** table);
