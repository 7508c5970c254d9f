// The standard forms on tiny alignments: the columns and blocks of a gapped
// MA, each form's line for a forward and a reverse MA, SAM's flags, BLAST's
// query blocks and number forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alignment/alignment_columns.h"
#include "alignment/output.h"
#include "alignment/standard_forms.h"
#include "output_fixture.h"

namespace {

using output_test::make_file;

const std::string L = "ACGTACGTAC";
const std::string R = "TTGCATGCAA";

std::string revcomp(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r)
        c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

// r1 holds L, GGG, R: against s1's L and R, a 3-letter gap in s1.
// r2 and r3 hold their pieces on the reverse strand.
class StandardForms : public output_test::store_test {
protected:
    void SetUp() override
    {
        store_test::SetUp();
        use_files(make_file({{"r1", L + "GGG" + R + std::string(17, 'C')},
                             {"r2 second record", revcomp(L + "GGG" + R.substr(0, 8) + std::string(9, 'A'))},
                             {"r3", revcomp("CC" + L + "GGGGGGGG")}}),
                  make_file({{"s1 target", "TT" + L + R + "TT"}}));
        second.filename = "s.fa";
    }

    // 10M3I10M on r1 [0, 23) against s1 [2, 22).
    MA* gapped_ma(int64_t score = 20) { return scored(make_ma({{0, 2, 10}, {13, 12, 10}}), score); }
    // 10M on the reverse complement of r3 [2, 12) (forward [8, 18)) against s1 [2, 12).
    MA* reverse_ma(int64_t score = 30) { return scored(make_ma({{2, 2, 10}}, 2, 0, true), score); }
    // 10M3I8M on the reverse complement of r2 [0, 21) (forward [9, 30)) against s1 [2, 20).
    MA* reverse_gapped_ma() { return scored(make_ma({{0, 2, 10}, {13, 12, 8}}, 1, 0, true), 25); }

    static MA* scored(MA* ma, int64_t score)
    {
        ma->score = score;
        return ma;
    }

    std::string write(MA* list, int64_t mode)
    {
        rp.gp_display = mode;
        display_list_MA(list);
        return output();
    }

    template <class F>
    std::string captured(F f)
    {
        f(rp.gp_output);
        return output();
    }
};

TEST_F(StandardForms, ColumnsAndBlocksOfGaps)
{
    // A gap in the second sequence ends a first-sequence block; one in the
    // first sequence takes none of its letters, so the blocks join.
    use_files(make_file({{"r1", L + "GGG" + R}, {"r2", L + R}}), make_file({{"s1", L + R}, {"s2", L + "GGG" + R}}));
    const struct {
        const char* label;
        MA* ma;
        std::string cigar, text1, text2;
        int64_t identities, gap_cols, gap_opens;
        std::vector<std::pair<int64_t, int64_t>> blocks;
    } cases[] = {
        {"insertion", make_ma({{0, 0, 10}, {13, 10, 10}}, 0, 0), "10M3I10M", L + "GGG" + R, L + "---" + R, 20, 3,
         1, {{0, 10}, {13, 10}}},
        {"deletion", make_ma({{0, 0, 10}, {10, 13, 10}}, 1, 1), "10M3D10M", L + "---" + R, L + "GGG" + R, 20, 3,
         1, {{0, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const form_view v = form_view_of(*c.ma);
        ma_columns cols;
        collect_columns(v.base1, v.base2, *c.ma, true, cols);
        EXPECT_EQ(captured([&](FILE* out) { write_cigar(out, cols.ops); }), c.cigar);
        EXPECT_EQ(cols.text1, c.text1);
        EXPECT_EQ(cols.text2, c.text2);
        EXPECT_EQ(cols.identities, c.identities);
        EXPECT_EQ(cols.mismatches, 0);
        EXPECT_EQ(cols.gap_cols, c.gap_cols);
        EXPECT_EQ(cols.gap_opens, c.gap_opens);
        std::vector<std::pair<int64_t, int64_t>> blocks;
        for (const seq_block& b : first_sequence_blocks(cols.ops, c.ma->start1))
            blocks.emplace_back(b.start, b.size);
        EXPECT_EQ(blocks, c.blocks);
    }
}

// m = 90 letters of the first file, n = 24 of the second, bit score = score:
// E = 2160 / 2^score.
TEST_F(StandardForms, LinesOnBothStrands)
{
    const std::string r1 = L + "GGG" + R + std::string(17, 'C');
    const std::string r3_reverse = "CC" + L + "GGGGGGGG";
    const struct {
        int64_t mode;
        std::string expected;
    } cases[] = {
        {6, "##maf version=1 scoring=vesk\n# vesk 1.16\n\n"
            "a score=20\n"
            "s s1 2 20 + 24 " + L + "---" + R + "\n"
            "s r1 0 23 + 40 " + L + "GGG" + R + "\n\n"
            "a score=30\n"
            "s s1 2 10 + 24 " + L + "\n"
            "s r3 2 10 - 20 " + L + "\n\n"},
        {7, "r1\t40\t0\t23\t+\ts1\t24\t2\t22\t20\t23\t255\tNM:i:3\tAS:i:20\tZE:f:0.00206\tcg:Z:10M3I10M\n"
            "r3\t20\t8\t18\t-\ts1\t24\t2\t12\t10\t10\t255\tNM:i:0\tAS:i:30\tZE:f:2.01e-06\tcg:Z:10M\n"},
        // r3 is the better alignment of neither read: both are primary.
        {8, "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s1\tLN:24\n@PG\tID:vesk\tPN:vesk\tVN:1.16\n"
            "r1\t0\ts1\t3\t255\t10M3I10M17S\t*\t0\t0\t" + r1 + "\t*\tAS:i:20\tNM:i:3\tZE:f:0.00206\n"
            "r3\t16\ts1\t3\t255\t2S10M8S\t*\t0\t0\t" + r3_reverse + "\t*\tAS:i:30\tNM:i:0\tZE:f:2.01e-06\n"},
        {10, "r1\t0\t23\ts1:3-22\t870\t+\t0\t23\t0\t2\t10,10\t0,13\n"
             "r3\t8\t18\ts1:3-12\t1000\t-\t8\t18\t0\t1\t10\t0\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(link_list({gapped_ma(), reverse_ma()}), c.mode), c.expected) << "mode " << c.mode;
}

TEST_F(StandardForms, EmptyListWritesTheHeadersOnly)
{
    const struct {
        int64_t mode;
        std::string expected;
    } cases[] = {
        {6, "##maf version=1 scoring=vesk\n# vesk 1.16\n\n"},
        {7, ""},
        {8, "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s1\tLN:24\n@PG\tID:vesk\tPN:vesk\tVN:1.16\n"},
        {10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(nullptr, c.mode), c.expected) << "mode " << c.mode;
}

TEST_F(StandardForms, Bed12BlocksOfAReverseAlignmentRunForward)
{
    // Blocks [0, 10) and [13, 21) on the reverse complement of r2 (30 letters)
    // are [20, 30) and [9, 17) forward.
    EXPECT_EQ(write(reverse_gapped_ma(), 10), "r2\t9\t30\ts1:3-20\t857\t-\t9\t30\t0\t2\t8,10\t0,11\n");
}

TEST_F(StandardForms, SamFlagsRankEachReadsAlignments)
{
    auto on = [&](int64_t chunk1, int64_t from, int64_t to, int64_t score, bool reverse = false) {
        return scored(make_ma({{from, 0, to - from}}, chunk1, 0, reverse), score);
    };
    // r1 (40 letters): a is primary, b lies beside it, c inside it, d (forward
    // [30, 40)) inside b. r2: f and g tie, f comes first; h lies in both.
    MA* a = on(0, 0, 20, 50);
    MA* b = on(0, 20, 40, 30);
    MA* c = on(0, 5, 15, 40);
    MA* d = on(0, 0, 10, 20, true);
    MA* f = on(1, 0, 10, 10);
    MA* g = on(1, 5, 25, 10);
    MA* h = on(1, 0, 12, 5);
    const std::vector<const MA*> list = {c, b, d, a, f, g, h};
    EXPECT_EQ(sam_flags_of(list), (std::vector<int32_t>{256, 2048, 272, 0, 0, 2048, 256}));
}

TEST_F(StandardForms, SamRecordsOfSupplementaryAndSecondaryAlignments)
{
    // a primary, b beside it (supplementary: hard clips, the aligned letters),
    // c inside it (secondary: no letters).
    MA* a = gapped_ma(40);
    MA* b = scored(make_ma({{30, 2, 8}}), 10);
    MA* c = scored(make_ma({{0, 2, 10}}), 20);
    const std::string text = write(link_list({a, b, c}), 8);
    const std::string records = text.substr(text.find("\nr1\t") + 1);
    const std::string r1 = L + "GGG" + R + std::string(17, 'C');
    EXPECT_EQ(records.substr(0, records.find("\tAS:")), "r1\t0\ts1\t3\t255\t10M3I10M17S\t*\t0\t0\t" + r1 + "\t*");
    const size_t second_line = records.find('\n') + 1;
    EXPECT_EQ(records.substr(second_line, records.find("\tAS:", second_line) - second_line),
              "r1\t2048\ts1\t3\t255\t30H8M2H\t*\t0\t0\tCCCCCCCC\t*");
    EXPECT_NE(records.find("r1\t256\ts1\t3\t255\t10M30H\t*\t0\t0\t*\t*\tAS:i:20"), std::string::npos);
}

TEST_F(StandardForms, BlastQueriesInFileOrderWithTheirComments)
{
    // The list holds r3 before r1; r2 has no alignment and keeps its block.
    const std::string fields =
        "# Fields: query acc.ver, subject acc.ver, % identity, alignment length, mismatches, gap opens, q. start, "
        "q. end, s. start, s. end, evalue, bit score\n";
    EXPECT_EQ(write(link_list({reverse_ma(), gapped_ma()}), 9),
              "# vesk 1.16 (BLAST tabular)\n# Query: r1\n# Database: s.fa\n" + fields + "# 1 hits found\n"
              "r1\ts1\t86.957\t23\t0\t1\t1\t23\t3\t22\t0.002\t20.0\n"
              "# vesk 1.16 (BLAST tabular)\n# Query: r2\n# Database: s.fa\n# 0 hits found\n"
              "# vesk 1.16 (BLAST tabular)\n# Query: r3\n# Database: s.fa\n" + fields + "# 1 hits found\n"
              "r3\ts1\t100.000\t10\t0\t0\t9\t18\t12\t3\t2.01e-06\t30.0\n"
              "# BLAST processed 3 queries\n");
    // -S 2 makes r2 the only query.
    rp.gp_selected_chunk = 2;
    EXPECT_EQ(write(nullptr, 9),
              "# vesk 1.16 (BLAST tabular)\n# Query: r2\n# Database: s.fa\n# 0 hits found\n"
              "# BLAST processed 1 queries\n");
}

TEST_F(StandardForms, BlastNumberForms)
{
    const struct {
        double value;
        const char* evalue;
        const char* bitscore;
    } cases[] = {
        {0.0, "0.0", "0.0"},          {1e-181, "0.0", "0.0"},        {1.14e-57, "1.14e-57", "0.0"},
        {0.000899, "8.99e-04", "0.0"}, {0.0009, "0.001", "0.0"},     {0.0999, "0.100", "0.1"},
        {0.1, "0.10", "0.1"},          {0.994, "0.99", "1.0"},       {9.96, "10.0", "10.0"},
        {58.44, "58", "58.4"},         {99.0, "99", "99.0"},         {217.2, "217", "217"},
        {16716, "16716", "16716"},     {99904, "99904", "99904"},    {100100, "100100", "1.001e+05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(captured([&](FILE* out) { write_blast_evalue(out, c.value); }), c.evalue) << c.value;
        EXPECT_EQ(captured([&](FILE* out) { write_blast_bitscore(out, c.value); }), c.bitscore) << c.value;
    }
}

}  // namespace
