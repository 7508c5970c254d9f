// The bytes of one input file, read once from front to back in blocks, from
// wherever they come: a plain file, standard input ("-"), a pipe or a process
// substitution, and gzip data in any of them (recognised by its first two
// bytes, 1f 8b, whatever the name; several members one after the other, as
// bgzip writes them, read as one stream).
//
// Every failure ends the process with the reader's message (exit status 1):
// a file that cannot be opened or read, a directory, corrupt or truncated
// gzip data. The buffers live on the heap.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct byte_source {
    const char* filename = nullptr;  // as typed, for the messages
    int fd = -1;
    bool owns_fd = false;
    bool gzip = false;
    bool input_ended = false;  // no more raw bytes to read
    std::unique_ptr<uint8_t[]> raw;  // raw bytes read, not yet decompressed
    size_t raw_len = 0;
    std::unique_ptr<uint8_t[]> plain;  // decompressed bytes (gzip only)
    z_stream z{};
    bool z_open = false;
    bool member_ended = false;  // gzip: the last member read is complete

    byte_source() = default;
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;
    ~byte_source();
};

// Opens `filename` ("-": standard input) and looks at its first bytes.
void OpenByteSource(const char* filename, byte_source& source);

// The next block of the input's bytes in [begin, end); false at the end.
bool NextBlock(byte_source& source, const uint8_t*& begin, const uint8_t*& end);

// Whether the two names stand for one input (the same file, device or pipe):
// it can then be read only once.
bool SameInput(const char* a, const char* b);
