// Multi-FASTA reader, in one pass over the input's bytes (read once, so that
// pipes and compressed files need no second reading): validates, reports and
// stores the letter codes, the chunk table and the nucleotide and
// trinucleotide counts; the letters end in a buffer of exactly their number.
//
// Letters before the first header are kept as a chunk of their own, named after
// the file, so that the chunks always tile `data`; header records without any
// letter are dropped.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "sequence/byte_source.h"
#include "sequence/fasta_reader.h"
#include "sequence/letter_code.h"

namespace {

enum byte_class : uint8_t { invalid_byte, sequence_letter, header_marker, line_end, blank };

constexpr byte_class class_of(int byte)
{
    if (byte == '>' || byte == '#' || byte == ':')
        return header_marker;
    if (byte == '\n' || byte == '\r')
        return line_end;
    if (byte == ' ' || byte == '\t')
        return blank;
    for (int c = 0; c < 32; ++c)
        if (static_cast<unsigned char>(alphabet[c]) == byte)
            return sequence_letter;
    return invalid_byte;
}

struct class_table {
    byte_class of[256];
};

constexpr class_table build_class_table()
{
    class_table t{};
    for (int b = 0; b < 256; ++b)
        t.of[b] = class_of(b);
    return t;
}

constexpr class_table byte_classes = build_class_table();

// Nucleotide counted for a letter code (A, C, G, T, U in either case), or -1.
constexpr int8_t counted_nucleotide[32] = {0,  1,  2,  3,  -1, -1, -1, 3,  -1, -1, -1,
                                           -1, -1, -1, -1, -1, 0,  1,  2,  3,  -1, -1,
                                           -1, 3,  -1, -1, -1, -1, -1, -1, -1, -1};

constexpr size_t name_limit = 1024;
// Letters are kept in blocks of this size until the file's end gives their
// number; then `data` gets exactly that size and each block is unmapped once
// copied, so that the letters are held about once. The blocks are mapped
// directly: a freed allocation of the C library may stay with the process.
constexpr size_t letter_block = size_t{1} << 22;

struct mapped_block {
    uint8_t* bytes = nullptr;

    explicit mapped_block(uint8_t* b) : bytes(b) {}
    mapped_block(mapped_block&& other) noexcept : bytes(other.bytes) { other.bytes = nullptr; }
    mapped_block& operator=(mapped_block&&) = delete;
    ~mapped_block() { release(); }
    void release()
    {
        if (bytes != nullptr)
            munmap(bytes, letter_block);
        bytes = nullptr;
    }
};

// Byte-wise reading of the byte source's blocks.
struct byte_reader {
    byte_source& source;
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;

    int next()
    {
        if (pos == end && !NextBlock(source, pos, end))
            return EOF;
        return *pos++;
    }
};

struct letter_store {
    std::vector<mapped_block> blocks;
    size_t used = letter_block;  // in the last block
    int64_t count = 0;

    // Where the next letters go: at least one byte, free() of them.
    uint8_t* room()
    {
        if (used == letter_block)
            new_block();
        return blocks.back().bytes + used;
    }
    size_t free() const { return letter_block - used; }
    void added(size_t n)
    {
        used += n;
        count += static_cast<int64_t>(n);
    }

    void new_block()
    {
        void* bytes = mmap(nullptr, letter_block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            allocation_failed("data", "CreateData");
        mapped_block block(static_cast<uint8_t*>(bytes));
        try {
            blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            allocation_failed("data", "CreateData");
        }
        used = 0;
    }

    // Moves the letters into `data`, of exactly their number.
    void move_to(std::vector<uint8_t>& data)
    {
        data.clear();
        try {
            data.reserve(static_cast<size_t>(count));
        } catch (const std::exception&) {
            allocation_failed("data", "CreateData");
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            const size_t n = b + 1 < blocks.size() ? letter_block : used;
            data.insert(data.end(), blocks[b].bytes, blocks[b].bytes + n);
            blocks[b].release();
        }
    }
};

// The chunk table as it grows: a record becomes a chunk once it holds a letter.
// The first run of non-blank characters of a name, fed one character at a time.
struct first_word {
    size_t begin = 0, length = 0;
    bool done = false;

    void add(size_t position, int c)
    {
        if (done)
            return;
        if (c == ' ' || c == '\t') {
            done = length > 0;
            return;
        }
        if (length == 0)
            begin = position;
        ++length;
    }
};

struct chunk_builder {
    dna_file& file;
    int64_t start = 0;           // first letter of the open chunk
    std::string name;            // name of the open chunk
    std::string id;              // its first word; empty for a blank name

    // Closes the open chunk ending before letter `end`; a chunk without letters
    // is dropped (the next one takes its place).
    void close(int64_t end)
    {
        if (end == start)
            return;
        try {
            file.chunkname.push_back(name);
            // A blank name has no word: its record keeps the name as its id.
            file.chunkid.push_back(id.empty() ? name : id);
        } catch (const std::bad_alloc&) {
            allocation_failed("chunkname[j]", "CreateData");
        }
        try {
            file.chunksize.push_back(end - start);
        } catch (const std::bad_alloc&) {
            allocation_failed("chunksize", "CreateData");
        }
        try {
            file.chunkstart.push_back(start);
        } catch (const std::bad_alloc&) {
            allocation_failed("chunkstart", "CreateData");
        }
    }
};

// Shows an invalid byte in a warning: as itself, but NUL as \0, which a
// terminal or a log would otherwise swallow or cut the line at.
void warn_invalid(const char* filename, int byte, int64_t line, int64_t column)
{
    const char shown[3] = {byte == 0 ? '\\' : static_cast<char>(byte), byte == 0 ? '0' : '\0', '\0'};
    fprintf(stderr,
            "* Warning : file \"%s\" : invalid character '%s' (\"0x%2X\") on Unix line %ld "
            "(Windows line %ld), column %ld (ignored and not reported anymore on this "
            "file)\n",
            filename, shown, static_cast<unsigned>(byte), static_cast<long>(line),
            static_cast<long>((line + 1) / 2), static_cast<long>(column));
}

// One pass: validates, reports and stores at once.
void read_records(byte_reader& in, const char* filename, dna_file& file, letter_store& letters,
                  int64_t letter_counts[4], int64_t trinuc_counts[64], reader_notes& notes)
{
    bool reported[256] = {};
    int64_t line = 1;
    int64_t column = 1;
    bool header_seen = false;

    chunk_builder chunks{file, 0, filename, {}};
    first_word file_word;
    for (size_t k = 0; filename[k] != '\0'; ++k)
        file_word.add(k, filename[k]);
    chunks.id.assign(filename + file_word.begin, file_word.length);

    unsigned window = 0;  // last three nucleotides, 2 bits each
    int window_fill = 0;  // nucleotides since the last header, up to 3

    for (int byte = in.next(); byte != EOF; byte = in.next()) {
        switch (byte_classes.of[byte]) {
        case sequence_letter: {
            // The run of letters this one starts, up to the end of the
            // block (most of a line), without the dispatch of each byte.
            const uint8_t* const from = in.pos - 1;
            const uint8_t* to = in.pos;
            while (to != in.end && byte_classes.of[*to] == sequence_letter)
                ++to;
            in.pos = to;
            column += to - from;
            for (const uint8_t* b = from; b != to;) {
                uint8_t* out = letters.room();
                const size_t n = std::min(letters.free(), static_cast<size_t>(to - b));
                for (size_t k = 0; k < n; ++k) {
                    const int8_t code = letter_code_of_byte[b[k]];
                    out[k] = static_cast<uint8_t>(code);
                    const int x = counted_nucleotide[code];
                    if (x >= 0) {
                        ++letter_counts[x];
                        window = ((window << 2) | static_cast<unsigned>(x)) & 63u;
                        if (window_fill < 3)
                            ++window_fill;
                        if (window_fill == 3)
                            ++trinuc_counts[window];
                    }
                }
                letters.added(n);
                b += n;
            }
            break;
        }
        case blank:
            ++column;
            break;
        case line_end:
            ++line;
            column = 1;
            break;
        case header_marker: {
            if (column != 1)
                fatal_printf("* Error : file \"%s\" : invalid header char '%c' on Unix line %ld "
                             "(Windows line %ld), column %ld\n",
                             filename, byte, static_cast<long>(line), static_cast<long>((line + 1) / 2),
                             static_cast<long>(column));
            if (!header_seen && letters.count > 0)
                notes.first_chunk_named_after_file = true;
            header_seen = true;
            chunks.close(letters.count);
            char header_name[name_limit];
            size_t length = 0;
            first_word word;
            char raw_name[name_limit];
            for (int c = in.next(); c != EOF && c != '\n' && c != '\r'; c = in.next()) {
                if (length < name_limit) {
                    word.add(length, c);
                    raw_name[length] = static_cast<char>(c);
                    header_name[length++] = (c == ' ' || c == '\t') ? '_' : static_cast<char>(c);
                }
            }
            chunks.start = letters.count;
            chunks.name.assign(header_name, length);
            chunks.id.assign(raw_name + word.begin, word.length);
            window_fill = 0;
            ++line;
            column = 1;
            break;
        }
        case invalid_byte:
            if (!reported[byte]) {
                reported[byte] = true;
                warn_invalid(filename, byte, line, column);
                notes.warned.push_back({byte, line, column});
            }
            ++column;
            break;
        }
    }
    if (letters.count == 0)
        fatal_printf("* Error : empty file \"%s\"\n", filename);
    if (!header_seen)
        notes.first_chunk_named_after_file = true;
    chunks.close(letters.count);
    file.nbchunks = static_cast<int64_t>(file.chunkname.size());
}

int64_t reverse_complement_trinucleotide(int k)
{
    const int x = k >> 4, y = (k >> 2) & 3, z = k & 3;
    return 16 * (3 - z) + 4 * (3 - y) + (3 - x);
}

}  // namespace

int CreateData(const char* filename, dna_file& file, reader_notes* notes_out)
{
    reader_notes notes;
    byte_source source;
    OpenByteSource(filename, source);
    byte_reader in{source};

    file.filename = filename;
    file.chunkname.clear();
    file.chunkid.clear();
    file.chunksize.clear();
    file.chunkstart.clear();
    letter_store letters;
    int64_t letter_counts[4] = {};
    int64_t trinuc_counts[64] = {};
    read_records(in, filename, file, letters, letter_counts, trinuc_counts, notes);
    file.size = letters.count;
    letters.move_to(file.data);

    // Count the reverse-complement strand too; then add this file to the caller's counts.
    const int64_t a = letter_counts[0], c = letter_counts[1], g = letter_counts[2], t = letter_counts[3];
    file.letter_counts[0] += a + t;
    file.letter_counts[1] += c + g;
    file.letter_counts[2] += g + c;
    file.letter_counts[3] += t + a;
    for (int k = 0; k < 64; ++k)
        file.trinuc_counts[k] += trinuc_counts[k] + trinuc_counts[reverse_complement_trinucleotide(k)];
    if (notes_out != nullptr)
        *notes_out = std::move(notes);
    return 0;
}

void RepeatWarnings(const reader_notes& notes, const char* filename)
{
    for (const reader_notes::invalid_byte& w : notes.warned)
        warn_invalid(filename, w.byte, w.line, w.column);
}
