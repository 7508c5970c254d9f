/*
 * Checks how CreateData turns a sequence file into a dna_file: letter codes, chunk table, chunk
 * ids, counts over both strands, and the text sent to stderr. The tests write small files through
 * write_file or use fixtures, read them into a dna_file and compare its fields, often through
 * letters_of and expect_chunks. Written paths are gathered in one shared list and removed after
 * the tests have run. Larger texts put headers, warnings and long lines across block boundaries,
 * and gzip input must give the same result as plain input. Inputs that end the process are checked
 * for exit code and full message.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sequence/fasta_reader.h"
#include "sequence/letter_code.h"

namespace {

// The chunk's letters occupy positions start up to, but not including, start + size in the file's
// data.
struct chunk {
    std::string name;
    int64_t size;
    int64_t start;
};

// Filled by write_file and read once, in the environment's TearDown.
std::vector<std::string> written_files;

// Removes the files the tests wrote once all have run. A death test's child
// never gets here, so it cannot remove a file its parent still reads.
struct remove_written_files : testing::Environment {
    void TearDown() override
    {
        for (const std::string& path : written_files)
            std::remove(path.c_str());
    }
};
// Googletest takes ownership of the environment, so it must not be deleted here. Registration
// happens during static initialisation, before the tests are run.
testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new remove_written_files);

// Writes `contents` to a file of the test's temporary directory and returns its
// path; the process id keeps test processes run side by side apart.
std::string write_file(const std::string& name, const std::string& contents)
{
    const std::string path = testing::TempDir() + "vesk_seq_" + std::to_string(getpid()) + "_" + name + ".fa";
    // Binary mode keeps "\r\n" and NUL bytes as given. The temporary stream closes at the end of
    // the statement, so the file is complete before a reader opens it. Reusing a name within one
    // process overwrites the earlier file.
    std::ofstream(path, std::ios::binary) << contents;
    written_files.push_back(path);
    return path;
}

// The reader's warning for a '*' on Unix line `line`, column `column`.
std::string star_warning(const std::string& path, int64_t line, int64_t column)
{
    return "* Warning : file \"" + path + "\" : invalid character '*' (\"0x2A\") on Unix line " +
           std::to_string(line) + " (Windows line " + std::to_string((line + 1) / 2) + "), column " +
           std::to_string(column) + " (ignored and not reported anymore on this file)\n";
}

std::string letters_of(const dna_file& file)
{
    std::string letters;
    // A code is an index into alphabet, which has separate entries for upper and lower case, so
    // the case of the input survives the round trip.
    for (uint8_t code : file.data)
        letters += alphabet[code];
    return letters;
}

// Gathers the parallel chunk tables into one list, so that a test can state its expectation as
// literal rows.
std::vector<chunk> chunks_of(const dna_file& file)
{
    std::vector<chunk> chunks;
    for (int64_t i = 0; i < file.nbchunks; ++i)
        chunks.push_back({file.chunkname[i], file.chunksize[i], file.chunkstart[i]});
    return chunks;
}

void expect_chunks(const dna_file& file, const std::vector<chunk>& expected)
{
    const std::vector<chunk> got = chunks_of(file);
    // Stops before the loop would index past the shorter list. It leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << "chunk " << i;
        EXPECT_EQ(got[i].size, expected[i].size) << "chunk " << i;
        EXPECT_EQ(got[i].start, expected[i].start) << "chunk " << i;
    }
    // The chunks tile the whole buffer.
    int64_t next = 0;
    // For chunks of size 4 at 0 and size 2 at 4, next goes 0, 4, 6 and must end at file.size. A
    // gap, an overlap or a separator stored between records would break this.
    for (const chunk& c : got) {
        EXPECT_EQ(c.start, next);
        next += c.size;
    }
    EXPECT_EQ(next, file.size);
    EXPECT_EQ(static_cast<int64_t>(file.data.size()), file.size);
}

// "@" in an expected chunk name stands for the file's path as given to the reader.
struct chunking_case {
    // Used both as the trace text and as part of the file name, so it must be unique and valid in
    // a path.
    const char* label;
    std::string contents;
    std::string letters;
    std::vector<chunk> chunks;
};

TEST(CreateData, ChunkTable)
{
    const std::string long_name(2000, 'n');
    // A record without letters leaves no chunk: in "empty_records_dropped" b disappears and c
    // starts at 4, right after a's letters. Letters before the first header form a chunk named
    // after the file. Blanks and tabs in a name become '_', the name stops at a CR, and it is cut
    // at 1024 characters.
    const std::vector<chunking_case> cases = {
        {"no_header", "ACGT\nGG\n", "ACGTGG", {{"@", 6, 0}}},
        {"empty_records_dropped", ">a\nACGT\n>b\n\n>c\nGG\n", "ACGTGG", {{"a", 4, 0}, {"c", 2, 4}}},
        {"last_header_dropped", ">a\nAC\n>b\n", "AC", {{"a", 2, 0}}},
        {"header_after_all_letters", "ACGT\n>x\n", "ACGT", {{"@", 4, 0}}},
        {"letters_before_first_header", "AC\n>x\nGGT\n", "ACGGT", {{"@", 2, 0}, {"x", 3, 2}}},
        {"leading_letters_then_empty_record", "AC\n>a\n>b\nT\n>c", "ACT", {{"@", 2, 0}, {"b", 1, 2}}},
        // Headers without letters after leading letters leave the file's one chunk.
        {"leading_letters_then_empty_records", "AC\n>a\n>b\n", "AC", {{"@", 2, 0}}},
        {"blanks_in_name", ">chr 1\tdesc\nA\n", "A", {{"chr_1_desc", 1, 0}}},
        {"hash_and_colon_markers", "#h1\nAC\n:h2\nG\n>h3\nT", "ACGT",
         {{"h1", 2, 0}, {"h2", 1, 2}, {"h3", 1, 3}}},
        {"name_ends_at_cr", ">x y\r\nAC\r\nGT\r\n", "ACGT", {{"x_y", 4, 0}}},
        {"empty_name", ">\nAC", "AC", {{"", 2, 0}}},
        {"name_at_end_of_file", "A\n>a\nC\n>b", "AC", {{"@", 1, 0}, {"a", 1, 1}}},
        {"long_name_cut", ">" + long_name + "\nA\n", "A", {{long_name.substr(0, 1024), 1, 0}}},
        {"blanks_and_invalid_skipped", ">s\n A C\tX-G\n\nt\n", "ACGt", {{"s", 4, 0}}},
        {"all_letters", ">s\nACGTRYNUKWSMVHDB\nacgtrynukwsmvhdb\n", alphabet, {{"s", 32, 0}}},
    };
    for (const chunking_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_file(c.label, c.contents);
        std::vector<chunk> expected = c.chunks;
        // The whole name must equal "@", so the path is filled in after the file is written and
        // other names stay untouched.
        for (chunk& e : expected)
            if (e.name == "@")
                e.name = path;
        dna_file file;
        // Keeps the warnings of the case with invalid characters out of the test log; their text
        // is checked in InvalidCharacterWarnings.
        testing::internal::CaptureStderr();
        EXPECT_EQ(CreateData(path.c_str(), file), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(file.filename, path);
        EXPECT_EQ(letters_of(file), c.letters);
        expect_chunks(file, expected);
    }
}

// The id of a record is the first word of its header line, as other tools name it.
TEST(CreateData, ChunkIds)
{
    const std::string long_word(1100, 'w');
    // The id ends at the first blank, whereas the chunk name keeps the whole line with blanks
    // turned into '_'. A header of two blanks has no word, so its id falls back to the name "__".
    // The cut at 1024 characters applies to the id as well.
    const struct {
        const char* label;
        std::string contents;
        std::vector<std::string> ids;
    } cases[] = {
        {"word_and_description", ">chr_1 Homo sapiens\tx\nA\n>b\nC\n", {"chr_1", "b"}},
        {"leading_blanks", "> \tid rest\nA\n", {"id"}},
        {"blank_name_keeps_name", ">  \nA\n>\nC\n", {"__", ""}},
        {"cr_ends_word", ">x\r\nA\r\n", {"x"}},
        {"no_header_file_name", "ACGT\n", {"@"}},
        {"word_cut_with_name", ">" + long_word + " d\nA\n", {long_word.substr(0, 1024)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_file(c.label, c.contents);
        dna_file file;
        CreateData(path.c_str(), file);
        std::vector<std::string> expected = c.ids;
        for (std::string& e : expected)
            if (e == "@")
                e = path;
        // Comparing whole vectors also fixes the number of ids, one per chunk.
        EXPECT_EQ(file.chunkid, expected);
    }
}

TEST(CreateData, FixtureFiles)
{
    // VESK_TEST_DATA has to expand to a string literal, because it is joined to the file name by
    // literal concatenation.
    dna_file records;
    CreateData(VESK_TEST_DATA "/seq_records.fa", records);
    expect_chunks(records, {{"a", 4, 0}, {"c", 2, 4}});

    // The file name is kept as typed, also as the name of the leading chunk.
    const char* leading_path = VESK_TEST_DATA "/../data/seq_leading.fa";
    dna_file leading;
    CreateData(leading_path, leading);
    expect_chunks(leading, {{leading_path, 2, 0}, {"x", 3, 2}});
    EXPECT_EQ(letters_of(leading), "ACGGT");
}

TEST(CreateData, LetterCodesAndCounts)
{
    struct counting_case {
        const char* label;
        std::string contents;
        std::vector<int> codes;
        // A letter with code x adds one to x and one to its complement 3 - x, so a single A counts
        // for both A and T.
        int64_t letters[4];                          // A C G T, both strands
        // The index is 16a + 4b + c for the codes a, b, c of three successive counted letters: ACG
        // is 0 + 4 + 2 = 6 and CGT is 16 + 8 + 3 = 27.
        std::vector<std::pair<int, int64_t>> trinucs;  // nonzero entries, both strands
    };
    // Lower-case codes lie 16 above their upper-case ones, as 'a' is 16 and 'A' is 0, yet both
    // count as the same nucleotide.
    const std::vector<counting_case> cases = {
        // One each of A, C, G, T on the file's strand; N is stored but not counted.
        {"acgtn", "acgtn\n", {16, 17, 18, 19, 22}, {2, 2, 2, 2}, {{6, 2}, {27, 2}}},
        // N is transparent: ACG (6) and CGT (27), each the other's reverse complement.
        {"transparent_n", "ACNGT", {0, 1, 6, 2, 3}, {2, 2, 2, 2}, {{6, 2}, {27, 2}}},
        // U counts as T; AAC (1) and ACU = ACT (7); reverse strand GTT (47) and AGT (11).
        {"u_reads_as_t", "AA\nCU", {0, 0, 1, 7}, {3, 1, 1, 3}, {{1, 1}, {7, 1}, {47, 1}, {11, 1}}},
        // A header empties the window: no trinucleotide spans two records.
        {"window_reset", ">a\nAC\n>b\nGT\n", {0, 1, 2, 3}, {2, 2, 2, 2}, {}},
        {"ambiguity_not_counted", "RYKM", {4, 5, 8, 11}, {0, 0, 0, 0}, {}},
    };
    for (const counting_case& c : cases) {
        SCOPED_TRACE(c.label);
        dna_file file;
        CreateData(write_file(c.label, c.contents).c_str(), file);
        EXPECT_EQ(std::vector<int>(file.data.begin(), file.data.end()), c.codes);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(file.letter_counts[x], c.letters[x]) << "nucleotide " << x;
        // Starts at zero, so a trinucleotide the case does not list must have a count of zero.
        int64_t expected[64] = {};
        for (auto [index, count] : c.trinucs)
            expected[index] = count;
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(file.trinuc_counts[k], expected[k]) << "trinucleotide " << k;
    }
}

TEST(CreateData, CountsAreAddedToTheCallers)
{
    // Counts are added to what the caller holds, so one dna_file can carry totals over from
    // before. The file "ACG" adds one A, and two C because its G is a C on the other strand. The
    // counters not set here must start at zero.
    dna_file file;
    file.letter_counts[0] = 100;
    file.trinuc_counts[6] = 100;
    CreateData(write_file("added", "ACG").c_str(), file);
    EXPECT_EQ(file.letter_counts[0], 101);
    EXPECT_EQ(file.letter_counts[1], 2);
    EXPECT_EQ(file.trinuc_counts[6], 101);  // ACG
    EXPECT_EQ(file.trinuc_counts[27], 1);   // CGT, its reverse complement
}

TEST(CreateData, InvalidCharacterWarnings)
{
    struct warning_case {
        const char* label;
        std::string contents;
        std::string letters;
        // (byte shown, hex, Unix line, Windows line, column) per warning
        std::vector<std::tuple<std::string, std::string, int, int, int>> warnings;
    };
    // A byte value is reported at its first occurrence only: the three X in "once_per_value" give
    // one warning, and '1' gets its own. The hex text is padded with a blank to two places, so
    // byte 1 shows as " 1". The NUL case passes its length explicitly, since a string built from
    // the bare literal would stop at the NUL.
    const std::vector<warning_case> cases = {
        {"once_per_value", "ACXGT\nXX1\n", "ACGT", {{"X", "58", 1, 1, 3}, {"1", "31", 2, 1, 3}}},
        {"lf_lines", "AC\nGT\nA*\n", "ACGTA", {{"*", "2A", 3, 2, 2}}},
        {"crlf_lines", "AC\r\nGT\r\nA*\r\n", "ACGTA", {{"*", "2A", 5, 3, 2}}},
        {"blank_counts_a_column", " \t-A", "A", {{"-", "2D", 1, 1, 3}}},
        {"control_and_high_bytes", "A\x01\xe9z", "A",
         {{"\x01", " 1", 1, 1, 2}, {"\xe9", "E9", 1, 1, 3}, {"z", "7A", 1, 1, 4}}},
        {"header_line_not_checked", ">X*\nA\n", "A", {}},
        // NUL is shown as \0: a raw NUL would cut the line in a terminal or a log.
        {"nul_shown_visibly", std::string("A\0C", 3), "AC", {{"\\0", " 0", 1, 1, 2}}},
    };
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_file(c.label, c.contents);
        std::string expected;
        // Warnings are joined in the order the bytes occur, so a change of order fails as well as
        // a change of text.
        for (const auto& [shown, hex, unix_line, windows_line, column] : c.warnings)
            expected += "* Warning : file \"" + path + "\" : invalid character '" + shown + "' (\"0x" + hex +
                        "\") on Unix line " + std::to_string(unix_line) + " (Windows line " +
                        std::to_string(windows_line) + "), column " + std::to_string(column) +
                        " (ignored and not reported anymore on this file)\n";
        dna_file file;
        testing::internal::CaptureStderr();
        CreateData(path.c_str(), file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_EQ(letters_of(file), c.letters);
    }
}

TEST(CreateData, WarningsStartAfreshForEachFile)
{
    const std::string path = write_file("twice", "AXA\n");
    // The record of values already reported must not outlive one call, or the second read of the
    // same file would be silent.
    for (int read = 0; read < 2; ++read) {
        dna_file file;
        testing::internal::CaptureStderr();
        CreateData(path.c_str(), file);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid character 'X'"), std::string::npos);
    }
}

std::string gzipped(const std::string& text)
{
    z_stream z{};
    // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one. EXPECT is used
    // because an ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is large enough for the whole result, so a single deflate call with Z_FINISH
    // reaches Z_STREAM_END.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the upper bound down to the bytes really written; the padding would
    // otherwise follow the gzip stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The input arrives in blocks (256 KiB from a file or from the decompressor):
// a header, its name and the line counts go on across their boundaries.
TEST(CreateData, RecordsAcrossInputBlocks)
{
    const size_t block = size_t{1} << 18;
    std::string text = ">first\n";
    // Stops at 262141 bytes, 3 short of a block. The newline, '>' and 's' appended next fill the
    // first block, so the rest of the name, "ec ond", begins the second.
    while (text.size() < block - 3)
        text += text.size() % 61 == 60 ? '\n' : "ACGT"[text.size() % 4];
    const int64_t lines_before = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
    // Counts upper-case letters, which leaves out the lower-case header "first" as well as the
    // newlines.
    const int64_t first_letters = static_cast<int64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    text += "\n>sec ond\nAC*GT\n";
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip" : "plain");
        const std::string path = write_file(compressed ? "blocks_gz" : "blocks", compressed ? gzipped(text) : text);
        dna_file file;
        testing::internal::CaptureStderr();
        CreateData(path.c_str(), file);
        // Two more newlines follow the counted ones, one ending the last sequence line and one
        // ending the header, so the '*' is on line lines_before + 3.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), star_warning(path, lines_before + 3, 3));
        expect_chunks(file, {{"first", first_letters, 0}, {"sec_ond", 4, first_letters}});
    }
}

// Long lines cross both the input's blocks and the 4 MiB blocks the letters
// are stored in: the letters, their counts and a warning's column come out as
// for short lines.
TEST(CreateData, LongLinesAcrossStoreBlocks)
{
    const size_t total = (size_t{1} << 22) + 5000;
    const size_t line = 100000;
    std::string letters;
    letters.reserve(total + 60001);
    // A fixed start value makes the text the same on every run, and the unsigned arithmetic wraps
    // by definition. Bits 16 and 17 are used because the lowest bits of such a generator repeat
    // after a few steps, which could hide a misplaced block.
    uint32_t x = 12345;
    for (size_t k = 0; k < total; ++k) {
        x = x * 1103515245u + 12345u;
        letters += "ACGT"[(x >> 16) & 3];
    }
    std::string text = ">long\n";
    // The last piece is shorter, 4199304 - 41 * 100000 = 99304 letters; substr stops at the end of
    // the string.
    for (size_t k = 0; k < total; k += line)
        text += letters.substr(k, line) + "\n";
    // The warning's column counts the letters of a run longer than a block.
    const std::string tail(60000, 'C');
    text += tail + "*T\n";
    // The newline just added after the tail is taken off again, which leaves the lines before the
    // one holding the '*'.
    const int64_t lines_before = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    // The '*' is left out, since the reader skips it. The T thus follows the last C directly, also
    // in the trinucleotide window.
    letters += tail + "T";

    const std::string path = write_file("long_lines", text);
    dna_file file;
    testing::internal::CaptureStderr();
    CreateData(path.c_str(), file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), star_warning(path, lines_before + 1, 60001));
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing more than four million
    // letters.
    EXPECT_TRUE(letters_of(file) == letters);
    int64_t counts[4] = {};
    int64_t trinucs[64] = {};
    // Maps whatever is not A, C or G to 3, which is enough because letters holds nothing but A, C,
    // G and T.
    auto code = [](char c) { return c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : 3; };
    for (size_t k = 0; k < letters.size(); ++k) {
        counts[code(letters[k])]++;
        counts[3 - code(letters[k])]++;
        // The first full window ends at the third letter. There is one record and no ambiguity
        // code, so the window is never reset.
        if (k >= 2) {
            const int a = code(letters[k - 2]), b = code(letters[k - 1]), c = code(letters[k]);
            trinucs[16 * a + 4 * b + c]++;
            // The reverse complement reads the complements backwards: ACG (0, 1, 2) becomes (1, 2,
            // 3), which is CGT at index 27.
            trinucs[16 * (3 - c) + 4 * (3 - b) + (3 - a)]++;
        }
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(file.letter_counts[n], counts[n]) << "nucleotide " << n;
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(file.trinuc_counts[k], trinucs[k]) << "trinucleotide " << k;
}

TEST(CreateData, CrLfFixture)
{
    const char* path = VESK_TEST_DATA "/seq_crlf.fa";
    dna_file file;
    testing::internal::CaptureStderr();
    CreateData(path, file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("* Warning : file \"") + path +
                  "\" : invalid character '*' (\"0x2A\") on Unix line 5 (Windows line 3), column 3 "
                  "(ignored and not reported anymore on this file)\n");
    // The carriage returns are neither stored nor reported, so the sizes count letters alone and
    // r2 starts at 8.
    expect_chunks(file, {{"r1_first_record", 8, 0}, {"r2", 4, 8}});
    EXPECT_EQ(letters_of(file), "ACGTACGTggcc");
}

TEST(CreateDataDeathTest, ReaderErrors)
{
    struct error_case {
        const char* label;
        std::string contents;
        std::string message;  // "@" stands for the path
    };
    // A header character is accepted in column 1 only; after a blank or a letter it ends the run
    // instead of being skipped with a warning. A file whose headers have no letters counts as
    // empty, just like one without bytes. In "invalid_only" the warning comes before the fatal
    // error.
    const std::vector<error_case> cases = {
        {"header_in_column_2", "ACGT\n >x\n",
         "* Error : file \"@\" : invalid header char '>' on Unix line 2 (Windows line 1), column 2\n"},
        {"header_after_letters", "AC#x\n",
         "* Error : file \"@\" : invalid header char '#' on Unix line 1 (Windows line 1), column 3\n"},
        {"header_after_tab_crlf", ">a\r\nA\r\n\t:x\r\n",
         "* Error : file \"@\" : invalid header char ':' on Unix line 5 (Windows line 3), column 2\n"},
        {"no_bytes", "", "* Error : empty file \"@\"\n"},
        {"headers_only", ">a\n>b\n:c d\n", "* Error : empty file \"@\"\n"},
        {"invalid_only", "XX\n",
         "* Warning : file \"@\" : invalid character 'X' (\"0x58\") on Unix line 1 (Windows line 1), "
         "column 1 (ignored and not reported anymore on this file)\n"
         "* Error : empty file \"@\"\n"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_file(c.label, c.contents);
        std::string message = c.message;
        // The search resumes behind the inserted path, so an '@' inside the path itself is not
        // replaced again.
        for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at + path.size()))
            message.replace(at, 1, path);
        dna_file file;
        // The Eq matcher compares the whole of stderr literally, so the path and the punctuation
        // need no escaping here.
        EXPECT_EXIT(CreateData(path.c_str(), file), testing::ExitedWithCode(1), testing::Eq(message));
    }
}

TEST(CreateDataDeathTest, UnopenableFile)
{
    // The directory is never created, so opening fails with errno 2, which is ENOENT.
    const std::string path = testing::TempDir() + "vesk_seq_missing/none.fa";
    dna_file file;
    EXPECT_EXIT(CreateData(path.c_str(), file), testing::ExitedWithCode(1),
                testing::Eq("* Error : unable to open \"" + path + "\": errno = 2 \n"));
}

}  // namespace
