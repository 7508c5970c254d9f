// The multi-FASTA reader: fills a dna_file (common/dna_file.h) from a file,
// gzip data or standard input.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dna_file.h"

// What reading a file showed beyond its record, so that an input given twice
// (a pipe can be read only once) need not be read again.
struct reader_notes {
    bool first_chunk_named_after_file = false;  // letters came before any header
    struct invalid_byte {
        int byte;
        int64_t line, column;
    };
    std::vector<invalid_byte> warned;  // the invalid-character warnings, in order
};

// Reads `filename` ("-": standard input; plain or gzip data) into `file`, in
// one pass. The counts are added to, so `file` starts zeroed. Every failure
// ends the process. `notes`, when given, receives what RepeatWarnings needs.
int CreateData(const char* filename, dna_file& file, reader_notes* notes = nullptr);

// Writes the warnings that reading the same bytes under `filename` writes.
void RepeatWarnings(const reader_notes& notes, const char* filename);
