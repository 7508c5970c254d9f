// The run report on standard error, after the alignments.
#pragma once

void PrintRunHeader();
void PrintStatistics();
