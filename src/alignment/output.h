// Writing of the final alignment list in the form chosen with -d, to the -o
// file or to standard output.
#pragma once

#include "search/records.h"

void display_list_MA(MA* list);
