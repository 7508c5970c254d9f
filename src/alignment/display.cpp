#include "alignment/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/output.h"
#include "alignment/realign.h"
#include "common/messages.h"
#include "common/parallel_parts.h"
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
// Set on a thread that formats a piece of one long alignment's text: the
// blocks go there rather than to the output stream.
thread_local std::string* piece_text = nullptr;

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
    if (piece_text != nullptr) {
        try {
            piece_text->append(line, static_cast<size_t>(length)).push_back('\n');
        } catch (const std::exception&) {
            allocation_failed("output buffer", "display_list_MA");
        }
        return;
    }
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

// A text of more columns than this is formatted in pieces side by side.
constexpr int64_t piece_columns = int64_t{1} << 16;
constexpr int64_t max_pieces = 16;

// What the walk gives the consumer, kept for the pieces: a tuple interior of
// `length` columns (code -1) or one column.
struct walk_step {
    int64_t code;
    int64_t pos1, pos2;
    int64_t length;
};

struct step_recorder {
    std::vector<walk_step>& steps;
    void tuple(int64_t pos1, int64_t pos2, int64_t length) { steps.push_back({-1, pos1, pos2, length}); }
    void column(int32_t code, int64_t pos1, int64_t pos2) { steps.push_back({code, pos1, pos2, 1}); }
};

// Columns [from, to) of the text: whole blocks but for the last piece, so
// each piece starts a block as the one-pass text would.
struct text_piece {
    size_t step;    // the step holding column `from`
    int64_t skip;   // columns of that step before it
    int64_t columns;
    std::string text;
};

void replay(display_consumer& consumer, const std::vector<walk_step>& steps, text_piece& piece)
{
    int64_t left = piece.columns;
    int64_t skip = piece.skip;
    for (size_t k = piece.step; left > 0; ++k, skip = 0) {
        const walk_step& s = steps[k];
        const int64_t n = std::min(s.length - skip, left);
        if (s.code < 0)
            consumer.tuple(s.pos1 + skip, s.pos2 + skip, n);
        else
            consumer.column(static_cast<int32_t>(s.code), s.pos1, s.pos2);
        left -= n;
    }
}

// The text of a long MA: the walk once, its columns then formatted in
// pieces on the run's worker threads and written in order. False when the
// MA is short or there is nobody to share with.
bool display_in_pieces(display_consumer& consumer, const uint8_t* base1, const uint8_t* base2, const MA& ma)
{
    const int64_t workers = PoolWorkers();
    if (workers == 0 || std::max(ma.end1 - ma.start1, ma.end2 - ma.start2) < 2 * piece_columns)
        return false;
    std::vector<walk_step> steps;
    try {
        step_recorder recorder{steps};
        sg_walk_MA(base1, base2, &ma, display_family, recorder);
    } catch (const std::exception&) {
        allocation_failed("output buffer", "display_list_MA");
    }
    int64_t total = 0;
    for (const walk_step& s : steps)
        total += s.length;
    const int64_t n = std::clamp<int64_t>(total / piece_columns, 1, std::min(max_pieces, workers + 1));
    std::vector<text_piece> pieces(static_cast<size_t>(n));
    size_t k = 0;
    int64_t before = 0;  // columns of the steps before step k
    int64_t from = 0;
    for (int64_t p = 0; p < n; ++p) {
        const int64_t to = p + 1 == n ? total : total * (p + 1) / n / display_columns * display_columns;
        while (before + steps[k].length <= from)
            before += steps[k++].length;
        pieces[static_cast<size_t>(p)] = text_piece{k, from - before, to - from, {}};
        from = to;
    }
    FILE* out = output_stream();
    run_parts(
        pieces.data(), n,
        [&](text_piece& piece) {
            display_consumer own = consumer;
            piece_text = &piece.text;
            replay(own, steps, piece);
            display_flush_lines();
            piece_text = nullptr;
        },
        [&](text_piece& piece) {
            fwrite(piece.text.data(), 1, piece.text.size(), out);
            std::string().swap(piece.text);
        });
    return true;
}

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
    write_line(out, "", 0);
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
    if (display_in_pieces(consumer, base1, base2, ma))
        return;
    sg_walk_MA(base1, base2, &ma, display_family, consumer);
    display_flush_lines();
}
