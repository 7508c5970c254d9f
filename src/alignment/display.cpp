#include "alignment/display.h"

#include <cstdio>
#include <cstring>

#include "alignment/output.h"
#include "alignment/realign.h"
#include "common/run_parameters.h"
#include "sequence/letter_code.h"

namespace {

// One pending block: five lines of display_columns cells and a terminating
// zero, all zero past the last column written. A zero ruler cell is free.
struct display_block {
    char ruler1[display_columns + 1];
    char line1[display_columns + 1];
    char middle[display_columns + 1];
    char line2[display_columns + 1];
    char ruler2[display_columns + 1];
    int64_t c;  // columns written, 0 to display_columns
};

// Per thread: parts of the output are formatted side by side.
thread_local display_block block = {};

// A mark "|<position>" at column c when the position is a multiple of ten and
// the bar and all its digits fit in the block; else a blank in a free cell.
void ruler_cell(char* ruler, int64_t c, int64_t shown)
{
    if (shown % 10 == 0 && number_width(shown) + c <= display_columns - 1) {
        char mark[24];
        const int n = snprintf(mark, sizeof mark, "|%ld", shown);
        memcpy(ruler + c, mark, static_cast<size_t>(n));
    } else if (ruler[c] == 0) {
        ruler[c] = ' ';
    }
}

void ruler_blank(char* ruler, int64_t c)
{
    if (ruler[c] == 0)
        ruler[c] = ' ';
}

void next_column()
{
    block.c++;
    if (block.c == display_columns)
        display_flush_lines();
}

// Where a ruler ends: at c, or, when a mark runs on past c, at the last blank
// before c (dropped) so that no partial number is printed.
int64_t ruler_end(const char* ruler, int64_t c)
{
    if (ruler[c] == 0 || ruler[c] == ' ')
        return c;
    for (int64_t k = c - 1; k >= 1; k--)
        if (ruler[k] == ' ')
            return k;
    return 0;
}

void write_line(FILE* out, const char* line, int64_t length)
{
    fwrite(line, 1, static_cast<size_t>(length), out);
    fputc('\n', out);
}

// Feeds the columns of the walk to the line buffers.
struct display_consumer {
    const uint8_t* base1;
    const uint8_t* base2;
    int64_t chunk1;
    bool reverse;

    void tuple(int64_t pos1, int64_t pos2, int64_t length)
    {
        display_alignment_SG_tuple(chunk1, reverse, base1, pos1, base2, pos2, length);
    }

    void column(int32_t code, int64_t pos1, int64_t pos2)
    {
        switch (code) {
        case col_subst_from_mt:
        case col_subst_from_in:
            display_add_column(alphabet[base1[pos1]], display_position1(chunk1, reverse, pos1),
                               display_symbol(base1[pos1], base2[pos2]), alphabet[base2[pos2]], pos2 + 1);
            break;
        case col_gap1_open:
        case col_gap1_extend:
            display_add_gap_column(1, alphabet[base1[pos1]], display_position1(chunk1, reverse, pos1));
            break;
        default:
            display_add_gap_column(2, alphabet[base2[pos2]], pos2 + 1);
            break;
        }
    }
};

constexpr sg_family display_family = {
    {"display_left_alignment_SG_Border_noflush",
     "* Warning : \"display_left_alignment_SG_Border_noflush() 1\"",
     "* Warning : \"display_left_alignment_SG_Border_noflush() 2\"", nullptr},
    {"display_alignment_SG_Border_noflush",
     "* Warning : \"display_alignment_SG_Border_noflush() 1\"",
     "* Warning : \"display_alignment_SG_Border_noflush() 2\"",
     "* Warning : \"display_alignment_SG_Border_noflush() 3\""},
    {"display_right_alignment_SG_Border_noflush",
     "* Warning : \"display_right_alignment_SG_Border_noflush() 1\"",
     "* Warning : \"display_right_alignment_SG_Border_noflush() 2\"",
     "* Warning : \"display_right_alignment_SG_Border_noflush() 3\""},
};

}  // namespace

int64_t number_width(int64_t v)
{
    int64_t width = v < 0 ? 2 : 1;
    // Negate through unsigned so that INT64_MIN has its 19 digits too.
    uint64_t rest = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    while (rest >= 10) {
        rest /= 10;
        width++;
    }
    return width;
}

char display_symbol(uint8_t code1, uint8_t code2)
{
    auto fold = [](uint8_t code) {
        const int f = code & 15;
        return f == 7 ? 3 : f;  // U counts as T
    };
    const int f1 = fold(code1), f2 = fold(code2);
    if (f1 == f2)
        return '|';
    return (f1 ^ f2) == 2 ? ':' : '.';
}

int64_t display_position1(int64_t chunk1, bool reverse, int64_t p)
{
    return reverse ? rp.gv_first->chunksize[chunk1] - p : p + 1;
}

void display_add_column(char letter1, int64_t shown1, char symbol, char letter2, int64_t shown2)
{
    const int64_t c = block.c;
    ruler_cell(block.ruler1, c, shown1);
    ruler_cell(block.ruler2, c, shown2);
    block.line1[c] = letter1;
    block.middle[c] = symbol;
    block.line2[c] = letter2;
    next_column();
}

void display_add_gap_column(int letter_side, char letter, int64_t shown)
{
    const int64_t c = block.c;
    if (letter_side == 1) {
        ruler_cell(block.ruler1, c, shown);
        ruler_blank(block.ruler2, c);
        block.line1[c] = letter;
        block.line2[c] = '-';
    } else {
        ruler_blank(block.ruler1, c);
        ruler_cell(block.ruler2, c, shown);
        block.line1[c] = '-';
        block.line2[c] = letter;
    }
    block.middle[c] = ' ';
    next_column();
}

void display_flush_lines()
{
    const int64_t c = block.c;
    if (c < 1)
        return;
    FILE* out = output_stream();
    write_line(out, block.ruler1, ruler_end(block.ruler1, c));
    write_line(out, block.line1, c);
    write_line(out, block.middle, c);
    write_line(out, block.line2, c);
    write_line(out, block.ruler2, ruler_end(block.ruler2, c));
    fputc('\n', out);
    block = display_block{};
}

void display_alignment_SG_tuple(int64_t chunk1, bool reverse, const uint8_t* base1, int64_t pos1,
                                const uint8_t* base2, int64_t pos2, int64_t length)
{
    for (int64_t k = 0; k < length; k++) {
        const uint8_t x = base1[pos1 + k], y = base2[pos2 + k];
        display_add_column(alphabet[x], display_position1(chunk1, reverse, pos1 + k), display_symbol(x, y),
                           alphabet[y], pos2 + k + 1);
    }
}

void display_alignment_SG_MA(const uint8_t* base1, const uint8_t* base2, const MA& ma)
{
    display_consumer consumer{base1, base2, ma.chunk1, ma.reverse != 0};
    sg_walk_MA(base1, base2, &ma, display_family, consumer);
    display_flush_lines();
}
