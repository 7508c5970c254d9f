#include "search/scan.h"

// The search is not there yet: a scan finds no alignment.
void ScanSelf(const uint8_t*, int64_t, feature* f)
{
    f->last_clock = clock();
}

void ScanSelfReverse(const uint8_t*, const uint8_t*, int64_t, feature* f)
{
    f->last_clock = clock();
}

void Assemble(const uint8_t*, int64_t, const dna_file&, feature* f)
{
    f->last_clock = clock();
}
