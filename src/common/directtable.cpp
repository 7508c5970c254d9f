/*
 * Builds a table in a single malloc block, with the row pointers first and the cells after them.
 * The returned pointer is the block's start, which is why one free releases everything.
 */
#include "common/directtable.h"

#include <cstdlib>

#include "common/messages.h"

int64_t** int_directtable(int64_t rows, int64_t columns, int64_t initial)
{
    const size_t header = sizeof(int64_t*) * static_cast<size_t>(rows);
    const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    void* block = malloc(header + cells * sizeof(int64_t));
    if (block == nullptr)
        allocation_failed("itable", "int_directtable");
    auto** row = static_cast<int64_t**>(block);
    auto* cell = reinterpret_cast<int64_t*>(static_cast<char*>(block) + header);
    for (size_t k = 0; k < cells; k++)
        cell[k] = initial;
    // With 4 columns, row 2 starts at cell 8.
    for (int64_t r = 0; r < rows; r++)
        row[r] = cell + r * columns;
    return row;
}

void free_directtable(int64_t** table)
{
    free(table);
}
