// One input file as read by CreateData: all sequence letters back to back as
// letter codes (see letter_code.h), and a chunk table with one entry per record.
//
// Chunk i covers data[chunkstart[i], chunkstart[i] + chunksize[i]); every chunk
// holds at least one letter and the chunks tile `data` in file order.
// The counts cover both strands (the reader adds the reverse complement).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct dna_file {
    std::string filename;                // as typed on the command line
    std::vector<uint8_t> data;           // letter codes 0..31
    int64_t size = 0;                    // number of letters
    int64_t nbchunks = 0;
    std::vector<std::string> chunkname;  // the header line, blanks made '_'
    std::vector<std::string> chunkid;    // its first word (the name the standard forms use)
    std::vector<int64_t> chunksize;
    std::vector<int64_t> chunkstart;
    int64_t letter_counts[4] = {0, 0, 0, 0};  // A, C, G, T
    int64_t trinuc_counts[64] = {};           // index 16*x + 4*y + z
};
