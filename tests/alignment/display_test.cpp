// The alignment text: block widths, rulers, symbols, shown positions.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/display.h"
#include "common/thread_pool.h"
#include "output_fixture.h"

namespace {

using output_test::codes_of;
using output_test::make_file;

// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text)
{
    // The final newline adds no empty last line, but blank lines are kept as empty strings. A
    // display block is thus six entries: ruler, letters, symbols, letters, ruler, blank line.
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A ruler of `width` blanks with marks (column, text) on it.
std::string ruler(size_t width, const std::vector<std::pair<size_t, std::string>>& marks)
{
    // Marks overwrite blanks in place, so the width holds only while column + text.size() <=
    // width; a longer mark would lengthen the expected ruler.
    std::string r(width, ' ');
    for (const auto& [column, text] : marks)
        r.replace(column, text.size(), text);
    return r;
}

// Adds whole units and cuts the excess, so repeat("ACGT", 6) is ACGTAC. An empty unit with a
// length above 0 would loop forever.
std::string repeat(const std::string& unit, size_t length)
{
    std::string s;
    while (s.size() < length)
        s += unit;
    return s.substr(0, length);
}

class DisplayText : public output_test::store_test {
protected:
    // A forward alignment of `length` ungapped columns whose first column shows
    // first-sequence position shown1 and second-sequence position 1.
    std::vector<std::string> forward_columns(int64_t shown1, int64_t length)
    {
        // The columns end at offset shown1 - 1 + length, inside these shown1 + length letters. The
        // pairs agree only when shown1 - 1 is a multiple of 4, so tests with other starts can
        // check rulers but not symbols.
        const std::string letters = repeat("ACGT", static_cast<size_t>(shown1 + length));
        use_files(make_file({{"one", letters}}), make_file({{"two", letters}}));
        display_alignment_SG_tuple(0, false, first.data.data(), shown1 - 1, second.data.data(), 0, length);
        display_flush_lines();
        return lines_of(output());
    }
};

TEST(DisplayHelpers, NumberWidth)
{
    // The minus sign counts, so -1 is 2 wide. INT64_MIN is the hard case: it has no positive
    // int64_t counterpart, so its digits cannot be counted after a plain negation.
    const struct {
        int64_t v, width;
    } cases[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {1000, 4}, {-1, 2}, {-10, 3},
                 {INT64_MAX, 19}, {INT64_MIN, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(number_width(c.v), c.width) << c.v;
}

TEST(DisplayHelpers, Symbols)
{
    // Case is ignored and U counts as T. Identity gives a bar, a transition (A with G, C with T) a
    // colon, other pairs of plain letters a dot. N matches itself; with R, in either order, it
    // gives a colon, though with A or G alone a dot.
    const struct {
        char x, y, symbol;
    } cases[] = {
        {'A', 'A', '|'}, {'A', 'a', '|'}, {'c', 'C', '|'}, {'T', 'U', '|'}, {'u', 't', '|'},
        {'A', 'G', ':'}, {'C', 'T', ':'}, {'g', 'A', ':'}, {'C', 'U', ':'},
        {'A', 'C', '.'}, {'A', 'T', '.'}, {'G', 'T', '.'},
        {'N', 'N', '|'}, {'N', 'A', '.'}, {'N', 'G', '.'}, {'R', 'N', ':'}, {'n', 'R', ':'},
    };
    for (const auto& c : cases) {
        const uint8_t x = codes_of(std::string(1, c.x))[0], y = codes_of(std::string(1, c.y))[0];
        EXPECT_EQ(display_symbol(x, y), c.symbol) << c.x << " against " << c.y;
    }
}

TEST_F(DisplayText, BlockOfEightyAndOfEightyOneColumns)
{
    const std::vector<std::string> eighty = forward_columns(1, 80);
    ASSERT_EQ(eighty.size(), 6u);
    // The mark of position p has its bar at column p - 1, counted from 0, so |10 starts at column
    // 9. |70 ends at column 71 and blanks fill the rest.
    const std::string ruler80 = ruler(80, {{9, "|10"}, {19, "|20"}, {29, "|30"}, {39, "|40"}, {49, "|50"},
                                           {59, "|60"}, {69, "|70"}});
    EXPECT_EQ(eighty[0], ruler80);  // 80 at column 79 would not fit
    EXPECT_EQ(eighty[1], repeat("ACGT", 80));
    EXPECT_EQ(eighty[2], std::string(80, '|'));
    EXPECT_EQ(eighty[3], repeat("ACGT", 80));
    EXPECT_EQ(eighty[4], ruler80);
    EXPECT_EQ(eighty[5], "");

    // The 81st column opens a second block with all six lines, its rulers a single blank. Its
    // letter is A because 80 is a multiple of 4.
    const std::vector<std::string> more = forward_columns(1, 81);
    ASSERT_EQ(more.size(), 12u);
    EXPECT_EQ(more[0], ruler80);
    EXPECT_EQ(more[5], "");
    const std::vector<std::string> last(more.begin() + 6, more.end());
    EXPECT_EQ(last, (std::vector<std::string>{" ", "A", "|", "A", " ", ""}));
}

TEST_F(DisplayText, ThreeDigitMarkFitsOnlyUpToColumnSeventySix)
{
    for (int64_t column : {75, 76, 77, 78, 79}) {
        // Starting at 100 - column puts position 100 at that column. |100 is four characters wide:
        // from column 76 it fills 76 to 79 exactly, from 77 it would need column 80 and is left
        // out whole.
        const std::vector<std::string> lines = forward_columns(100 - column, 80);
        ASSERT_EQ(lines.size(), 6u);
        const std::string tail = lines[0].substr(static_cast<size_t>(column));
        if (column <= 76)
            EXPECT_EQ(tail, "|100" + std::string(static_cast<size_t>(76 - column), ' ')) << column;
        else
            EXPECT_EQ(tail, std::string(static_cast<size_t>(80 - column), ' ')) << column;
        EXPECT_EQ(lines[0].size(), 80u);
    }
}

TEST_F(DisplayText, MarkRunningPastTheEndIsDroppedWithItsBlank)
{
    // With 10 or 11 columns |10 does not fit, and the blank at column 8 goes with it, leaving 8
    // characters. With 9 columns no mark is due and all 9 blanks stay. The letter line keeps its
    // full length either way.
    const struct {
        int64_t length;
        std::string ruler1;
    } cases[] = {
        {9, std::string(9, ' ')},
        {10, std::string(8, ' ')},   // "|10" would stand on columns 9 to 11
        {11, std::string(8, ' ')},
        {12, std::string(9, ' ') + "|10"},
        {13, std::string(9, ' ') + "|10 "},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = forward_columns(1, c.length);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.ruler1) << c.length;
        EXPECT_EQ(lines[4], c.ruler1) << c.length;
        EXPECT_EQ(lines[1].size(), static_cast<size_t>(c.length));
    }
}

TEST_F(DisplayText, GapShiftsTheMarksOfTheGappedSide)
{
    use_files(make_file({{"one", "A"}}), make_file({{"two", "A"}}));
    for (int64_t k = 1; k <= 5; k++)
        display_add_column('A', k, '|', 'A', k);
    // Only the second sequence has a letter in these two columns: its positions move on to 6 and 7
    // while the first stands still, hence k + 2 below.
    display_add_gap_column(2, 'T', 6);
    display_add_gap_column(2, 'T', 7);
    for (int64_t k = 6; k <= 15; k++)
        display_add_column('C', k, '|', 'C', k + 2);
    display_flush_lines();
    const std::vector<std::string> lines = lines_of(output());
    ASSERT_EQ(lines.size(), 6u);
    // Five columns, the gap of two and four more letters put first-sequence position 10 at column
    // 11; the second sequence has no gap, so its position 10 stays at column 9.
    EXPECT_EQ(lines[0], ruler(17, {{11, "|10"}}));  // above first-sequence letter 10
    EXPECT_EQ(lines[1], "AAAAA--CCCCCCCCCC");
    EXPECT_EQ(lines[2], "|||||  ||||||||||");
    EXPECT_EQ(lines[3], "AAAAATTCCCCCCCCCC");
    EXPECT_EQ(lines[4], ruler(17, {{9, "|10"}}));
}

TEST_F(DisplayText, ReversePositionsDecreaseFromTheChunkLength)
{
    const std::string chunk = repeat("ACGTTGCA", 1000);
    use_files(make_file({{"one", chunk}}), make_file({{"two", chunk}}));
    // Offset 0 on the reverse complement is the last of the chunk's 1000 letters, so the first
    // ruler shows 1000 - offset and falls, while the second rises from 1.
    display_alignment_SG_tuple(0, true, rp.data_rev.data(), 0, second.data.data(), 0, 25);
    display_flush_lines();
    const std::vector<std::string> lines = lines_of(output());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], ruler(25, {{0, "|1000"}, {10, "|990"}, {20, "|980"}}));
    EXPECT_EQ(lines[4], ruler(25, {{9, "|10"}, {19, "|20"}}));
    EXPECT_EQ(display_position1(0, true, 0), 1000);
    EXPECT_EQ(display_position1(0, true, 999), 1);
    EXPECT_EQ(display_position1(0, false, 0), 1);

    // A mark from column 0 that runs past a short end leaves an empty ruler.
    display_alignment_SG_tuple(0, true, rp.data_rev.data(), 0, second.data.data(), 0, 3);
    display_flush_lines();
    const std::vector<std::string> short_lines = lines_of(output());
    ASSERT_EQ(short_lines.size(), 6u);
    EXPECT_EQ(short_lines[0], "");
    EXPECT_EQ(short_lines[4], "   ");
}

TEST_F(DisplayText, EmptyBlockWritesNothing)
{
    // No column was added, so not even the blank line that ends a block may appear.
    display_flush_lines();
    EXPECT_EQ(output(), "");
}

TEST_F(DisplayText, GappedAlignmentOfAnMA)
{
    // Four second-sequence letters between two tuples: an intergap (0, 4).
    use_files(make_file({{"one", "ACGTACGTACGT"}}), make_file({{"two", "ACGTACTTTTGTACGT"}}));
    // The diagonal goes from 0 to 4 while the first sequence has no letter between the tuples, so
    // TTTT stands against a gap and first-sequence position 10 moves from column 9 to 13.
    MA* ma = make_ma({{0, 0, 6}, {6, 10, 6}});
    display_alignment_SG_MA(first.data.data(), second.data.data(), *ma);
    const std::vector<std::string> lines = lines_of(output());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         ruler(16, {{13, "|10"}}),
                         "ACGTAC----GTACGT",
                         "||||||    ||||||",
                         "ACGTACTTTTGTACGT",
                         ruler(16, {{9, "|10"}}),
                         "",
                     }));
}

TEST_F(DisplayText, GapInAFlankOfAnMA)
{
    const std::string t = "GATCCTAGGATC";  // the tuple
    const struct {
        std::string name, first, second;
        std::array<int64_t, 3> tuple;
        std::vector<std::string> lines;
    } cases[] = {
        {"left flank", "ACGTACGTAC" + t, "ACGTAGGCGTAC" + t, {10, 12, 12},
         {ruler(24, {{11, "|10"}, {21, "|20"}}), "ACGTA--CGTAC" + t, "|||||  " + std::string(17, '|'),
          "ACGTAGGCGTAC" + t, ruler(24, {{9, "|10"}, {19, "|20"}}), ""}},
        {"right flank", t + "ACGTACGTAC", t + "ACGTAGGCGTAC", {0, 0, 12},
         {ruler(24, {{9, "|10"}, {21, "|20"}}), t + "ACGTA--CGTAC", std::string(17, '|') + "  |||||",
          t + "ACGTAGGCGTAC", ruler(24, {{9, "|10"}, {19, "|20"}}), ""}},
    };
    for (const auto& c : cases) {
        use_files(make_file({{"one", c.first}}), make_file({{"two", c.second}}));
        MA* ma = make_ma({c.tuple});
        // make_ma ends the MA at its tuple, so the bounds are widened by hand to all 22 and 24
        // letters. No tuple records the flank's gap: it has to come from aligning 10 letters
        // against 12.
        ma->start1 = ma->start2 = 0;
        ma->end1 = 22;
        ma->end2 = 24;
        display_alignment_SG_MA(first.data.data(), second.data.data(), *ma);
        EXPECT_EQ(lines_of(output()), c.lines) << c.name;
    }
}

// A long alignment's text, formatted in pieces on worker threads, is the
// one-pass text: gaps, tuples and ruler marks across the pieces' borders, on
// both strands.
TEST_F(DisplayText, LongAlignmentInPiecesIsTheOnePassText)
{
    std::mt19937 gen(7);
    std::string one, two;
    std::vector<std::array<int64_t, 3>> parts;
    // Tuples of 700 to 1300 columns, each followed by two to five letters of
    // one sequence alone (an intergap to realign).
    while (one.size() < 300000) {
        const int64_t size = 700 + static_cast<int64_t>(gen() % 600);
        // Starts are the lengths so far, so they must be taken before the tuple's letters are
        // appended.
        parts.push_back({static_cast<int64_t>(one.size()), static_cast<int64_t>(two.size()), size});
        for (int64_t k = 0; k < size; ++k) {
            const char c = "ACGT"[gen() % 4];
            one += c;
            two += c;
        }
        std::string& longer = gen() % 2 == 0 ? one : two;
        for (unsigned k = 2 + gen() % 4; k > 0; --k)
            longer += "ACGT"[gen() % 4];
    }
    use_files(make_file({{"one", one}}), make_file({{"two", two}}));
    for (const bool reverse : {false, true}) {
        // For the reverse MA the same offsets count on the reverse complement, where the tuples
        // need not pair equal letters; only the equality of the two texts matters.
        MA* ma = make_ma(parts, 0, 0, reverse);
        SetPoolWorkers(0);
        display_alignment_SG_MA(first.data.data(), second.data.data(), *ma);
        const std::string one_pass = output();
        SetPoolWorkers(3);
        display_alignment_SG_MA(first.data.data(), second.data.data(), *ma);
        // Back to no workers, so that later tests do not inherit the three.
        SetPoolWorkers(0);
        const std::string text = output();
        // A full block takes 5 * 81 + 1 = 406 bytes, so 300000 columns give about 1.52 million.
        // The floor makes sure that the comparison covers a long text.
        ASSERT_GT(one_pass.size(), 1500000u);
        // Compared as a boolean so that a failure does not print both texts.
        EXPECT_TRUE(text == one_pass) << "reverse " << reverse;
    }
}

TEST_F(DisplayText, FlanksAndSymbolsOfAnMA)
{
    // A left flank with a transition, a tuple, a right flank with a transversion;
    // lower case shows as lower case.
    use_files(make_file({{"one", "GACGTACGTAcgtacgTACGTAC"}}), make_file({{"two", "AACGTACGTAcgtacgTACGTAA"}}));
    // The tuple covers offsets 2 to 19, which leaves 0 to 1 and 20 to 22 as flanks once the bounds
    // are widened. G against A opens the first, C against A closes the second.
    MA* ma = make_ma({{2, 2, 18}});
    ma->start1 = ma->start2 = 0;
    ma->end1 = ma->end2 = 23;
    display_alignment_SG_MA(first.data.data(), second.data.data(), *ma);
    const std::vector<std::string> lines = lines_of(output());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "GACGTACGTAcgtacgTACGTAC");
    std::string middle(23, '|');
    middle.front() = ':';
    middle.back() = '.';
    EXPECT_EQ(lines[2], middle);
    EXPECT_EQ(lines[3], "AACGTACGTAcgtacgTACGTAA");
}

}  // namespace
