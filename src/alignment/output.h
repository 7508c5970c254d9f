// Writing of the final alignment list in the form chosen with -d, to the -o
// file or to standard output. Long lists are formatted by several threads,
// part by part, and written in their order.
#pragma once

#include <cstdio>

#include "search/records.h"

// Where the alignment forms write: the -o file or standard output, or, on a
// thread that formats a part of the list, that part's buffer.
FILE* output_stream();

void display_list_MA(MA* list);
