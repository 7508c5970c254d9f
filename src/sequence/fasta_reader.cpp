// Two-pass multi-FASTA reader: pass 1 validates the file and counts letters,
// headers and chunks; pass 2 stores the letter codes and the chunk table into
// buffers of exactly those sizes, and counts the nucleotides and trinucleotides.
//
// Letters before the first header are kept as a chunk of their own, named after
// the file, so that the chunks always tile `data`; header records without any
// letter are dropped.
#include <cerrno>
#include <cstdio>
#include <new>

#include "common/checked_alloc.h"
#include "common/messages.h"
#include "sequence/dna_file.h"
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

// Byte-wise reading through a block buffer; a read error ends the input like
// the end of the file.
struct block_reader {
    FILE* file = nullptr;
    size_t pos = 0;
    size_t len = 0;
    uint8_t block[1 << 16];

    int next()
    {
        if (pos == len) {
            len = fread(block, 1, sizeof block, file);
            pos = 0;
            if (len == 0)
                return EOF;
        }
        return block[pos++];
    }
};

struct pass1_counts {
    int64_t letters = 0;
    int64_t headers = 0;
    int64_t chunks = 0;  // runs of letters between headers (and before the first)
};

pass1_counts validate_and_count(block_reader& in, const char* filename)
{
    pass1_counts counts;
    bool reported[256] = {};
    int64_t line = 1;
    int64_t column = 1;
    bool chunk_has_letters = false;

    for (int byte = in.next(); byte != EOF; byte = in.next()) {
        switch (byte_classes.of[byte]) {
        case sequence_letter:
            ++counts.letters;
            ++column;
            chunk_has_letters = true;
            break;
        case blank:
            ++column;
            break;
        case line_end:
            ++line;
            column = 1;
            break;
        case header_marker:
            if (column != 1)
                fatal_printf("* Error : file \"%s\" : invalid header char '%c' on Unix line %ld "
                             "(Windows line %ld), column %ld\n",
                             filename, byte, static_cast<long>(line), static_cast<long>((line + 1) / 2),
                             static_cast<long>(column));
            ++counts.headers;
            if (chunk_has_letters)
                ++counts.chunks;
            chunk_has_letters = false;
            for (int rest = in.next(); rest != EOF && rest != '\n' && rest != '\r'; rest = in.next()) {
            }
            ++line;
            column = 1;
            break;
        case invalid_byte:
            if (!reported[byte]) {
                reported[byte] = true;
                fprintf(stderr,
                        "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on Unix line %ld "
                        "(Windows line %ld), column %ld (ignored and not reported anymore on this "
                        "file)\n",
                        filename, byte, static_cast<unsigned>(byte), static_cast<long>(line),
                        static_cast<long>((line + 1) / 2), static_cast<long>(column));
            }
            ++column;
            break;
        }
    }
    if (chunk_has_letters)
        ++counts.chunks;
    if (counts.letters == 0)
        fatal_printf("* Error : empty file \"%s\"\n", filename);
    return counts;
}

// Pass 2 must see the file pass 1 counted; anything else (a file that grew or
// shrank in between) would leave the buffers half filled or overrun them.
[[noreturn]] void file_changed(const char* filename)
{
    fatal_printf("* Error : file \"%s\" changed while being read\n", filename);
}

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
    const char* filename;
    int64_t index = 0;          // next entry of the chunk table
    int64_t start = 0;          // first letter of the open chunk
    const char* name = nullptr; // name of the open chunk
    size_t name_length = 0;
    first_word id;              // of the open chunk's name

    // Closes the open chunk ending before letter `end`; a chunk without letters
    // is dropped (its entry is taken by the next one).
    void close(int64_t end)
    {
        if (end == start)
            return;
        if (index == file.nbchunks)
            file_changed(filename);
        try {
            file.chunkname[index].assign(name, name_length);
            // A blank name has no word: its record keeps the name as its id.
            if (id.length > 0)
                file.chunkid[index].assign(name + id.begin, id.length);
            else
                file.chunkid[index] = file.chunkname[index];
        } catch (const std::bad_alloc&) {
            allocation_failed("chunkname[j]", "CreateData");
        }
        file.chunksize[index] = end - start;
        file.chunkstart[index] = start;
        ++index;
    }
};

void store(block_reader& in, const char* filename, dna_file& file, int64_t letter_counts[4],
           int64_t trinuc_counts[64])
{
    uint8_t* const data = file.data.data();
    const int64_t size = file.size;
    int64_t j = 0;
    char header_name[name_limit + 1];

    chunk_builder chunks{file, filename, 0, 0, nullptr, 0, {}};
    chunks.name = filename;
    chunks.name_length = file.filename.size();
    for (size_t k = 0; k < chunks.name_length; ++k)
        chunks.id.add(k, filename[k]);

    unsigned window = 0;  // last three nucleotides, 2 bits each
    int window_fill = 0;  // nucleotides since the last header, up to 3

    for (int byte = in.next(); byte != EOF; byte = in.next()) {
        const byte_class kind = byte_classes.of[byte];
        if (kind == sequence_letter) {
            if (j == size)
                file_changed(filename);
            const int8_t code = letter_code_of_byte[byte];
            data[j++] = static_cast<uint8_t>(code);
            const int x = counted_nucleotide[code];
            if (x >= 0) {
                ++letter_counts[x];
                window = ((window << 2) | static_cast<unsigned>(x)) & 63u;
                if (window_fill < 3)
                    ++window_fill;
                if (window_fill == 3)
                    ++trinuc_counts[window];
            }
        } else if (kind == header_marker) {
            chunks.close(j);
            size_t length = 0;
            first_word id;
            for (int c = in.next(); c != EOF && c != '\n' && c != '\r'; c = in.next()) {
                if (length < name_limit) {
                    id.add(length, c);
                    header_name[length++] = (c == ' ' || c == '\t') ? '_' : static_cast<char>(c);
                }
            }
            header_name[length] = '\0';
            chunks.start = j;
            chunks.name = header_name;
            chunks.name_length = length;
            chunks.id = id;
            window_fill = 0;
        }
    }
    chunks.close(j);
    if (j != size || chunks.index != file.nbchunks)
        file_changed(filename);
}

int64_t reverse_complement_trinucleotide(int k)
{
    const int x = k >> 4, y = (k >> 2) & 3, z = k & 3;
    return 16 * (3 - z) + 4 * (3 - y) + (3 - x);
}

}  // namespace

int CreateData(const char* filename, dna_file& file)
{
    FILE* stream = fopen(filename, "rb");
    if (stream == nullptr)
        fatal_printf("* Error : unable to open \"%s\": errno = %d \n", filename, errno);

    block_reader in;
    in.file = stream;
    const pass1_counts counts = validate_and_count(in, filename);

    if (fseek(stream, 0, SEEK_SET) != 0)
        fatal_printf("* Error : unable to rewind \"%s\": errno = %d \n", filename, errno);
    clearerr(stream);
    in.pos = in.len = 0;

    file.filename = filename;
    file.size = counts.letters;
    file.nbchunks = counts.chunks;
    checked_resize(file.data, static_cast<size_t>(counts.letters), "data", "CreateData");
    file.chunkname.clear();
    checked_resize(file.chunkname, static_cast<size_t>(counts.chunks), "chunkname", "CreateData");
    file.chunkid.clear();
    checked_resize(file.chunkid, static_cast<size_t>(counts.chunks), "chunkname", "CreateData");
    checked_assign<int64_t>(file.chunksize, static_cast<size_t>(counts.chunks), 0, "chunksize",
                            "CreateData");
    checked_assign<int64_t>(file.chunkstart, static_cast<size_t>(counts.chunks), 0, "chunkstart",
                            "CreateData");

    int64_t letter_counts[4] = {};
    int64_t trinuc_counts[64] = {};
    store(in, filename, file, letter_counts, trinuc_counts);
    fclose(stream);

    // Count the reverse-complement strand too; then add this file to the caller's counts.
    const int64_t a = letter_counts[0], c = letter_counts[1], g = letter_counts[2], t = letter_counts[3];
    file.letter_counts[0] += a + t;
    file.letter_counts[1] += c + g;
    file.letter_counts[2] += g + c;
    file.letter_counts[3] += t + a;
    for (int k = 0; k < 64; ++k)
        file.trinuc_counts[k] += trinuc_counts[k] + trinuc_counts[reverse_complement_trinucleotide(k)];
    return 0;
}
