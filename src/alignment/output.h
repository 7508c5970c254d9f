// Writing of the final alignment list in the form chosen with -d, to the -o
// file or to standard output. Long lists are formatted by several threads,
// part by part, and written in their order.
#pragma once

#include <cstdio>

#include "common/records.h"

// Where the alignment forms write: the -o file or standard output, or, on a
// thread that formats a part of the list, that part's buffer.
FILE* output_stream();

// Writes the list; a write that fails ends the run with an error.
void display_list_MA(MA* list);

// The error ending of an output that could not be written (errno says why).
[[noreturn]] void output_write_failed();
