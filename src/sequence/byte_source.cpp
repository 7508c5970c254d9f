/*
 * Turns one input into a run of byte blocks, inflating them when the first two bytes are the gzip
 * signature. OpenByteSource has to read the start of the input to decide this, and leaves those
 * bytes where NextBlock hands them out or inflates them first, because a pipe can't be rewound.
 * The blocks NextBlock returns lie in the source's own buffers, so they hold only until the next
 * call. SameInput works apart from this, on names alone.
 */
#include "sequence/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/messages.h"

namespace {

constexpr size_t block_size = size_t{1} << 18;

// Fills raw[from, block_size) as far as one read goes; 0 at the end of the input.
size_t read_some(byte_source& s, size_t from)
{
    // A read interrupted by a signal is tried again. `from` must stay below block_size, since a
    // read of zero bytes would look like the end of the input.
    for (;;) {
        const ssize_t n = read(s.fd, s.raw.get() + from, block_size - from);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            fatal_printf("* Error : unable to read \"%s\": errno = %d \n", s.filename, errno);
    }
}

std::unique_ptr<uint8_t[]> heap_block()
{
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[block_size]);
    if (block == nullptr)
        allocation_failed("input buffer", "CreateData");
    return block;
}

[[noreturn]] void corrupt(const byte_source& s, const char* what)
{
    fatal_printf("* Error : file \"%s\" : corrupt gzip data (%s)\n", s.filename, what);
}

// "-" is looked up through the open descriptor, so redirected input yields the identity of the
// file behind it.
bool identify(const char* name, struct stat& st)
{
    return strcmp(name, "-") == 0 ? fstat(STDIN_FILENO, &st) == 0 : stat(name, &st) == 0;
}

}  // namespace

// Each flag is set only after its resource was obtained, so a half-opened source is released
// correctly and standard input stays open.
byte_source::~byte_source()
{
    if (z_open)
        inflateEnd(&z);
    if (owns_fd)
        close(fd);
}

void OpenByteSource(const char* filename, byte_source& s)
{
    s.filename = filename;
    if (strcmp(filename, "-") == 0) {
        s.fd = STDIN_FILENO;
    } else {
        s.fd = open(filename, O_RDONLY | O_CLOEXEC);
        if (s.fd < 0)
            fatal_printf("* Error : unable to open \"%s\": errno = %d \n", filename, errno);
        s.owns_fd = true;
    }
    struct stat st;
    // Opening a directory read-only succeeds, so it has to be caught here to get its own message.
    if (fstat(s.fd, &st) == 0 && S_ISDIR(st.st_mode))
        fatal_printf("* Error : \"%s\" is a directory : give a (multi-)FASTA file\n", filename);

    s.raw = heap_block();
    // A pipe may deliver its first bytes one at a time.
    while (s.raw_len < 2) {
        const size_t n = read_some(s, s.raw_len);
        if (n == 0) {
            s.input_ended = true;
            break;
        }
        s.raw_len += n;
    }
    s.gzip = s.raw_len >= 2 && s.raw[0] == 0x1f && s.raw[1] == 0x8b;
    if (!s.gzip)
        return;
    s.plain = heap_block();
    // Gzip headers only (16 + window bits): any other data after a member is an error.
    if (inflateInit2(&s.z, 16 + MAX_WBITS) != Z_OK)
        allocation_failed("gzip stream", "CreateData");
    s.z_open = true;
    // The bytes read for the signature test become inflate's first input; from here z.avail_in,
    // not raw_len, counts what is pending.
    s.z.next_in = s.raw.get();
    s.z.avail_in = static_cast<uInt>(s.raw_len);
    s.raw_len = 0;
}

bool NextBlock(byte_source& s, const uint8_t*& begin, const uint8_t*& end)
{
    if (!s.gzip) {
        // raw_len is non-zero here only on the first call, for the bytes read while opening; later
        // calls read afresh.
        if (s.raw_len == 0 && !s.input_ended) {
            s.raw_len = read_some(s, 0);
            s.input_ended = s.raw_len == 0;
        }
        begin = s.raw.get();
        end = begin + s.raw_len;
        s.raw_len = 0;
        return begin != end;
    }
    for (;;) {
        // Refilling overwrites raw from its start, so it waits until inflate has used up every
        // byte.
        if (s.z.avail_in == 0 && !s.input_ended) {
            const size_t n = read_some(s, 0);
            s.input_ended = n == 0;
            s.z.next_in = s.raw.get();
            s.z.avail_in = static_cast<uInt>(n);
        }
        // Only between members is the end of the input a normal end.
        if (s.member_ended) {
            if (s.z.avail_in == 0) {
                if (s.input_ended)
                    return false;
                continue;
            }
            // More bytes after a complete member: the next member.
            inflateReset(&s.z);
            s.member_ended = false;
        }
        s.z.next_out = s.plain.get();
        s.z.avail_out = static_cast<uInt>(block_size);
        const int status = inflate(&s.z, Z_NO_FLUSH);
        const size_t produced = block_size - s.z.avail_out;
        switch (status) {
        case Z_STREAM_END:
            s.member_ended = true;
            break;
        case Z_OK:
        case Z_BUF_ERROR:
            // Z_BUF_ERROR alone is no failure: inflate may just need more input. The data is
            // truncated only when nothing came out, nothing is left and the input has ended.
            if (produced == 0 && s.z.avail_in == 0 && s.input_ended)
                fatal_printf("* Error : file \"%s\" : truncated gzip data (the file ends inside "
                             "compressed data)\n",
                             s.filename);
            break;
        case Z_MEM_ERROR:
            allocation_failed("gzip stream", "CreateData");
        default:
            corrupt(s, s.z.msg != nullptr ? s.z.msg : "unreadable data");
        }
        // An empty member or a bare header yields no bytes, so the loop goes on: callers read the
        // first byte after true without checking.
        if (produced > 0) {
            begin = s.plain.get();
            end = begin + produced;
            return true;
        }
    }
}

bool SameInput(const char* a, const char* b)
{
    struct stat sa, sb;
    return identify(a, sa) && identify(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
