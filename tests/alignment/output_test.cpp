// The six output forms: headers, coordinates on both strands, track lines,
// PSL blocks, identity and the -O cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/output.h"
#include "alignment/psl_blocks.h"
#include "common/cpu_features.h"
#include "common/thread_pool.h"
#include "output_fixture.h"

namespace {

using output_test::codes_of;
using output_test::make_file;

std::string repeat(const std::string& unit, size_t length)
{
    std::string s;
    while (s.size() < length)
        s += unit;
    return s.substr(0, length);
}

// q1 ends with AACCggTTAn, whose reverse complement nTAAccGGTT stands at
// positions 5 to 14 of s1 (as NTAACCGGTT).
class OutputForms : public output_test::store_test {
protected:
    void SetUp() override
    {
        store_test::SetUp();
        // q1 has 90 + 10 = 100 letters, q2 50 and s1 5 + 10 + 45 = 60; the E-values and reverse
        // coordinates expected below depend on these lengths.
        use_files(make_file({{"q1", repeat("ACGTTGCA", 90) + "AACCggTTAn"}, {"q2", repeat("GATC", 50)}}),
                  make_file({{"s1", "TTTTT" "NTAACCGGTT" + repeat("CATG", 45)}}));
    }

    // The reverse MA [0, 10) on q1 (length 100) against [5, 15) of s1, score 20.
    MA* reverse_ma()
    {
        // Offsets of a reverse MA count on the reverse complement, so [0, 10) stands for positions
        // 100 down to 91 of q1.
        MA* ma = make_ma({{0, 5, 10}}, 0, 0, true);
        ma->score = 20;
        // The PSL partition of nTAAccGGTT against NTAACCGGTT.
        ma->psl_matches = 7;
        // The two lower-case c go to the repeat count and the n to its own, so 7 + 2 + 1 covers
        // the 10 columns, each counted once.
        ma->psl_rep_matches = 2;
        ma->psl_n_count = 1;
        return ma;
    }

    // The forward MA [20, 30) on q1 against [5, 15) of s1, score 20.
    MA* forward_ma()
    {
        // The letters here do not agree (TGCAACGTTG against NTAACCGGTT), yet 10 matches and 100 %
        // identity are expected: those figures come from the fields of the MA, not from a recount
        // of the letters.
        MA* ma = make_ma({{20, 5, 10}});
        ma->score = 20;
        ma->psl_matches = 10;
        return ma;
    }

    std::string write(MA* list, int64_t mode)
    {
        // The mode picks the output form; output() then takes the text and restarts the capture,
        // so successive calls do not mix.
        rp.gp_display = mode;
        display_list_MA(list);
        return output();
    }
};

// m = 150 letters of the first file, n = 60 of the second, bit score = score = 20:
// E = 9000 / 2^20.
const std::string track = "track name=\"q1\" description=\"empty\"\n";

TEST_F(OutputForms, EmptyListWritesOnlyTheHeader)
{
    // Modes 2, 3 and 4 have a header that does not depend on the list. The track line of modes 4
    // and 5 belongs to an alignment's chunk, so it is absent here.
    const struct {
        int64_t mode;
        std::string expected;
    } cases[] = {
        {0, ""},
        {1, ""},
        {2, "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, "
            "q. end, s. start, s. end, e-value, bit score\n"},
        {3, "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n"},
        {4, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n"},
        {5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(nullptr, c.mode), c.expected) << "mode " << c.mode;
}

TEST_F(OutputForms, CoordinatesOnBothStrands)
{
    // Mode 0 counts from 1 and runs down on the reverse strand, 100-91. Modes 2 and 3 show 91 to
    // 100 instead, and mode 2 marks the strand by swapping the subject ends to 15 and 6. Modes 4
    // and 5 use half-open ranges from 0, here 90 to 100.
    const struct {
        int64_t mode;
        bool reverse;
        std::string line;  // after the header
    } cases[] = {
        {0, false, "*(21-30)(6-15) Ev: 0.00858307 s: 10/10 f\n"},
        {0, true, "*(100-91)(6-15) Ev: 0.00858307 s: 10/10 r\n"},
        {2, false, "q1\ts1\t100.00\t10\t0\t0\t21\t30\t6\t15\t0.0086\t20\n"},
        {2, true, "q1\ts1\t100.00\t10\t0\t0\t91\t100\t15\t6\t0.0086\t20\n"},
        {3, false, "21\t30\t6\t15\t10\t10\tf\t20\t0.00858307\n"},
        {3, true, "91\t100\t6\t15\t10\t10\tr\t20\t0.00858307\n"},
        {4, false, track + "q1\t20\t30\t+\t5\t15\t20\t0.0086\t100.00\n"},
        {4, true, track + "q1\t90\t100\t-\t5\t15\t20\t0.0086\t100.00\n"},
        {5, false, track + "10\t0\t0\t0\t0\t0\t0\t0\t+\tq1\t100\t20\t30\ts1\t60\t5\t15\t1\t10,\t20,\t5,\n"},
        // Block starts stay on the reverse complement; two identities of
        // lower-case letters, one n.
        {5, true, track + "7\t0\t2\t1\t0\t0\t0\t0\t-\tq1\t100\t90\t100\ts1\t60\t5\t15\t1\t10,\t0,\t5,\n"},
    };
    for (const auto& c : cases) {
        MA* ma = c.reverse ? reverse_ma() : forward_ma();
        std::string text = write(ma, c.mode);
        // Drops the header line, which the empty-list test checks; the track line of mode 4 stays.
        if (c.mode == 2 || c.mode == 3 || c.mode == 4)
            text = text.substr(text.find('\n') + 1);
        EXPECT_EQ(text, c.line) << "mode " << c.mode << (c.reverse ? " reverse" : " forward");
    }
}

TEST_F(OutputForms, StatisticsBlockAndTextOfAReverseMA)
{
    MA* ma = reverse_ma();
    ma->entropy = 1.5f;
    // One mismatch in each of the three counts gives 3! / 3^3 = 6 / 27, the 2.22e-01 in the text.
    // The symbol line still shows ten identities, because it comes from the letters and not from
    // these fields.
    ma->mut_frame1[0] = 1;
    ma->mut_frame1[1] = 1;
    ma->mut_frame1[2] = 1;
    ma->transitions = 2;
    ma->transversions = 1;
    EXPECT_EQ(write(ma, 1),
              "*(100-91)(6-15) Ev: 0.00858307 s: 10/10 r\n"
              "* \"q1\" (100 bp) / \"s1\" (60 bp)\n"
              "* score = 20 : bitscore = 20.00\n"
              "* mutations per triplet 1, 1, 1 (2.22e-01) | ts : 2 tv : 1 | entropy : 1.5\n"
              "\n"
              "|100      \n"
              "nTAAccGGTT\n"
              "||||||||||\n"
              "NTAACCGGTT\n"
              "    |10   \n"
              "\n");
}

TEST_F(OutputForms, SelectedChunkSetsTheSearchSpace)
{
    // The space shrinks to 100 * 60, and 6000 / 2^20 = 0.00572205. Strand value 2 doubles it to
    // 12000 / 2^20 = 0.0114441; value 1 gives the first figure again.
    rp.gp_selected_chunk = 1;  // m = 100, the MA's chunk
    EXPECT_EQ(write(forward_ma(), 0), "*(21-30)(6-15) Ev: 0.00572205 s: 10/10 f\n");
    rp.gp_strands = 2;  // both strands: twice the space
    EXPECT_EQ(write(forward_ma(), 0), "*(21-30)(6-15) Ev: 0.0114441 s: 10/10 f\n");
    rp.gp_strands = 1;
    EXPECT_EQ(write(forward_ma(), 0), "*(21-30)(6-15) Ev: 0.00572205 s: 10/10 f\n");
}

TEST_F(OutputForms, CountsOfMismatchesAndGaps)
{
    // Fields as the statistics pass leaves them: 10 and 12 letters, 3
    // mismatches, 4 gap columns in two runs.
    MA* ma = forward_ma();
    ma->end2 = ma->start2 + 12;
    ma->transitions = 2;
    ma->transversions = 1;
    ma->gap_cols = 4;
    // One letter of the first sequence and three of the second stand against gaps, which leaves 10
    // - 1 = 12 - 3 = 9 pairs. With 4 gap columns that makes 13 columns, of which 13 - 3 - 4 = 6
    // are identities: 46.15 %.
    ma->gap_cols1 = 1;
    ma->gap_cols2 = 3;
    ma->gap_opens1 = 1;
    ma->gap_opens2 = 1;
    // 13 columns, identity 100 - 7 * 2 / 26 * 100.
    const std::string text = write(ma, 2);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "q1\ts1\t46.15\t13\t3\t2\t21\t30\t6\t17\t0.0086\t20\n");
}

TEST_F(OutputForms, TrackLineOnEachChangeOfFirstChunk)
{
    const std::string track2 = "track name=\"q2\" description=\"empty\"\n";
    MA* a = forward_ma();
    MA* b = forward_ma();
    MA* c = make_ma({{0, 0, 10}}, 1, 0);
    MA* d = forward_ma();
    for (MA* ma : {a, b, c, d})
        ma->score = 20;
    // The chunks come as q1, q1, q2, q1. A track line is due when the chunk differs from that of
    // the alignment just before, so q1 gets a second one after q2.
    MA* list = link_list({a, b, c, d});
    const std::string bed = "q1\t20\t30\t+\t5\t15\t20\t0.0086\t100.00\n";
    EXPECT_EQ(write(list, 4), "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t"
                              "%identity\n" +
                                  track + bed + bed + track2 + "q2\t0\t10\t+\t0\t10\t20\t0.0086\t100.00\n" + track +
                                  bed);
    const std::string text = write(list, 5);
    std::vector<std::string> tracks;
    // at++ steps past the hit just copied, or the search would find it again; the + 1 in the
    // length keeps the newline, as in track.
    for (size_t at = 0; (at = text.find("track", at)) != std::string::npos; at++)
        tracks.push_back(text.substr(at, text.find('\n', at) - at + 1));
    EXPECT_EQ(tracks, (std::vector<std::string>{track, track2, track}));
}

TEST_F(OutputForms, PslBlocksAroundAGapBetweenTuples)
{
    // Four second-sequence letters between two tuples end the first block; the
    // second block starts at the second tuple.
    use_files(make_file({{"q1", "ACGTACGTAC" "GTACGTACGT"}}), make_file({{"s1", "ACGTACGTAC" "TTTT" "GTACGTACGT"}}));
    // The diagonal goes from 0 to 4, so the second block starts at 10 in q1 but at 14 in s1.
    MA* ma = make_ma({{0, 0, 10}, {10, 14, 10}});
    ma->score = 20;
    ma->gap_cols = ma->gap_cols2 = 4;
    ma->gap_opens2 = 1;
    ma->psl_matches = 20;
    EXPECT_EQ(write(ma, 5), track + "20\t0\t0\t0\t0\t0\t1\t4\t+\tq1\t20\t0\t20\ts1\t24\t0\t24\t2\t10,10,\t0,10,\t0,14,\n");

    // The same MA gapless on one diagonal: a single block.
    use_files(make_file({{"q1", "ACGTACGTACGTACGTACGT"}}), make_file({{"s1", "TTACGTACGTACGTACGTACGT"}}));
    // Both tuples lie on diagonal 2 and meet at offset 12 of q1, so 12 + 8 letters form one block
    // of 20.
    MA* gapless = make_ma({{0, 2, 12}, {12, 14, 8}});
    // Selector 4 writes the number of blocks, 3 their sizes, 1 and 2 their starts in the first and
    // second sequence: the order in which they stand on the PSL line.
    for (int selector : {4, 3, 1, 2}) {
        alignment_SG_PSL_MA(first.data.data(), second.data.data(), *gapless, selector);
        fputc(' ', rp.gp_output);
    }
    EXPECT_EQ(output(), "1 20, 0, 2, ");
}

TEST_F(OutputForms, PslBlocksAroundAGapInAFlank)
{
    // The flank ACGTA-CGTAC against ACGTAGGCGTAC has its one best alignment
    // with the two G against a gap; the tuple is 12 identical letters.
    const std::string tuple_letters = "GATCCTAGGATC";
    const struct {
        std::string name, first, second;
        std::array<int64_t, 3> tuple;
        std::string blocks;
    } cases[] = {
        {"left flank", "ACGTACGTAC" + tuple_letters, "ACGTAGGCGTAC" + tuple_letters, {10, 12, 12},
         "2 5,17, 0,5, 0,7, "},
        {"right flank", tuple_letters + "ACGTACGTAC", tuple_letters + "ACGTAGGCGTAC", {0, 0, 12},
         "2 17,5, 0,17, 0,19, "},
    };
    for (const auto& c : cases) {
        use_files(make_file({{"q1", c.first}}), make_file({{"s1", c.second}}));
        MA* ma = make_ma({c.tuple});
        // Widened from the tuple to the whole sequences. The gap splits the flank, and the half
        // next to the tuple joins its block: on the left 5 + 12 = 17 letters, starting at 5 in q1
        // and 7 in s1.
        ma->start1 = ma->start2 = 0;
        ma->end1 = 22;
        ma->end2 = 24;
        for (int selector : {4, 3, 1, 2}) {
            alignment_SG_PSL_MA(first.data.data(), second.data.data(), *ma, selector);
            fputc(' ', rp.gp_output);
        }
        EXPECT_EQ(output(), c.blocks) << c.name;
    }
}

TEST_F(OutputForms, LetterCounts)
{
    // A lower-case n counts in both totals, and r as lower case but not as N. A count of zero or
    // below gives 0.
    const std::vector<uint8_t> codes = codes_of("ACnNgtRYrN");
    const struct {
        int64_t position, count, lowercase, n;
    } cases[] = {{0, 10, 4, 3}, {0, 2, 0, 0}, {2, 2, 1, 2}, {4, 0, 0, 0}, {4, -3, 0, 0}, {8, 2, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(count_lowercase(codes.data(), c.position, c.count), c.lowercase) << c.position << "+" << c.count;
        EXPECT_EQ(count_N(codes.data(), c.position, c.count), c.n) << c.position << "+" << c.count;
    }
}

// A few long alignments make a text long enough to be formatted in parts
// side by side: the text written alone, in its order.
TEST_F(OutputForms, LongTextInPartsIsTheTextWrittenAlone)
{
    use_files(make_file({{"q1", repeat("ACGTTGCAT", 300000)}}), make_file({{"s1", repeat("ACGTTGCAT", 300000)}}));
    std::vector<MA*> mas;
    for (int64_t k = 0; k < 12; ++k) {
        // Lengths from 15000 to 22700 give 226200 columns in all, and the last tuple ends at
        // 253709 in s1, inside its 300000 letters. Most tuples do not pair equal letters, which is
        // harmless as only the two texts are compared.
        MA* ma = make_ma({{k * 20000, k * 21000 + 9, 15000 + 700 * k}});
        ma->score = 100000 - k;
        mas.push_back(ma);
    }
    rp.gp_max_ungapped = 1000000;
    // The reference text is written under a cap of one thread; the cap goes back to 0 before three
    // workers are set for the second writing.
    set_thread_cap(1);
    const std::string alone = write(link_list(mas), 1);
    set_thread_cap(0);
    SetPoolWorkers(3);
    const std::string in_parts = write(link_list(mas), 1);
    SetPoolWorkers(0);
    // At 406 bytes per block of 80 columns the text is about 1.15 million bytes, little above this
    // floor of 1048576, so shorter alignments would fail here.
    ASSERT_GT(alone.size(), size_t{1} << 20);
    EXPECT_TRUE(in_parts == alone);
}

TEST_F(OutputForms, CapOnWrittenAlignmentsIsReported)
{
    // Three alignments are offered each time, and the warning gives the number left out, with its
    // own singular form. A negative cap acts as 0. The header does not count against the cap: mode
    // 2 still writes its line at cap 0.
    const struct {
        int64_t cap, mode;
        size_t lines;         // lines on the output, header included
        std::string warning;  // on standard error
    } cases[] = {
        {1000000, 0, 3, ""},
        {3, 0, 3, ""},
        {2, 0, 2, "* Warning : \"-O limit reached => 1 alignment not written\" \n"},
        {1, 0, 1, "* Warning : \"-O limit reached => 2 alignments not written\" \n"},
        {1, 3, 2, "* Warning : \"-O limit reached => 2 alignments not written\" \n"},
        {0, 2, 1, "* Warning : \"-O limit reached => 3 alignments not written\" \n"},
        {-5, 0, 0, "* Warning : \"-O limit reached => 3 alignments not written\" \n"},
    };
    for (const auto& c : cases) {
        MA* list = link_list({forward_ma(), reverse_ma(), forward_ma()});
        rp.gp_max_ungapped = c.cap;
        // The capture must start before the writing, since the warning goes to standard error
        // during it.
        testing::internal::CaptureStderr();
        const std::string text = write(list, c.mode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << "-O " << c.cap;
        size_t lines = 0;
        for (char ch : text)
            lines += ch == '\n';
        EXPECT_EQ(lines, c.lines) << "-O " << c.cap;
        if (c.cap == 1 && c.mode == 0) {
            EXPECT_EQ(text, "*(21-30)(6-15) Ev: 0.00858307 s: 10/10 f\n");  // the first of the list
        }
    }
}

}  // namespace
