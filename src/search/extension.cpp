#include "search/extension.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/banded_dp.h"
#include "common/messages.h"
#include "common/run_parameters.h"
#include "search/bridge_lanes.h"
#include "search/quick_lanes.h"
#include "search/quick_pass.h"

namespace {

// Minus infinity of the tables, the value the re-alignment uses: sums of it
// with real scores stay far below any real score and never overflow.
constexpr int64_t neg_inf = SG_NEG_INF;

// The substitution table as one block: int_directtable lays its rows back to
// back, so cell [x][y] is at x * 32 + y from the first row.
const int64_t* flat_table()
{
    return rp.substitution_table[0];
}

// Diagonal shift of the quick extension's pass number `step`: 0, +1, -1, +2, -2, ...
int64_t shift_of(int64_t step)
{
    return (step & 1) != 0 ? (step + 1) / 2 : -(step / 2);
}

// A stretch read away from an anchor p: letter i (1-based) is S[p + i - 1]
// forward, S[p - i] backward.
template <bool Backward>
struct reader {
    const uint8_t* S;
    int64_t p;
    uint8_t operator[](int64_t i) const { return Backward ? S[p - i] : S[p + i - 1]; }
};

struct band_outcome {
    bool stopped = false;  // the X-drop rule ended the computation
    int64_t end_value = neg_inf;  // max(mt, in) at (L1, L2) when not stopped
    int64_t best = 0;      // best substitution cell (TrackBest)
    int64_t best_i = 0, best_j = 0;
};

// Banded gapped dynamic programming over L1 x L2 letters (both >= 1) with the
// X-drop rule of threshold t. Offsets d = j - i from lo to hi (lo < 0 < hi);
// cell (i, j) lies in row min(i, j), column d - lo. Four rows of the band
// (mt and in, previous and current) live in `buf`. With TrackBest, every
// substitution cell above `best` becomes the new best (cells of a row taken in
// the order of the re-alignment's columns). When S1 == S2 the cells pairing a
// position with itself (offset `self_d`) never score.
template <bool Backward, bool TrackBest>
band_outcome banded_xdrop(reader<Backward> x, reader<Backward> y, int64_t L1, int64_t L2, int64_t lo, int64_t hi,
                          int64_t t, bool self, int64_t self_d, int64_t best, int64_t* buf)
{
    int64_t** T = rp.substitution_table;
    const int64_t open = rp.gp_gap_open;
    const int64_t ext = rp.gp_gap_extend;
    const int64_t W = hi - lo + 1;
    const int64_t c0 = -lo;  // start column (offset 0)
    // The four rows never overlap.
    int64_t* __restrict mtp = buf;
    int64_t* __restrict mtc = buf + W;
    int64_t* __restrict inp = buf + 2 * W;
    int64_t* __restrict inc = buf + 3 * W;

    // Row 0: a leading gap of |d| letters; cells outside the rectangle never score.
    for (int64_t c = 0; c < W; c++) {
        const int64_t d = c - c0;
        const bool inside = d >= 0 ? d <= L2 : -d <= L1;
        mtp[c] = neg_inf;
        inp[c] = (d != 0 && inside) ? open + (std::abs(d) - 1) * ext : neg_inf;
        mtc[c] = inc[c] = neg_inf;
    }
    mtp[c0] = 0;

    band_outcome out;
    out.best = best;
    // The re-alignment orders a row's columns by the longer segment's lead.
    const bool first_long = L1 >= L2;
    const int64_t self_c = self_d + c0;
    const bool self_in_band = self && self_c >= 0 && self_c < W;
    int64_t low = 0, high = W - 1;  // live band
    const int64_t rows = std::min(L1, L2);

    for (int64_t r = 1; r <= rows; r++) {
        // Cells of this row inside the rectangle: r - L1 <= d <= L2 - r.
        const int64_t a = std::max(low, r - L1 + c0);
        const int64_t b = std::min(high, L2 - r + c0);
        for (int64_t c = low; c < a; c++)
            mtc[c] = inc[c] = neg_inf;
        for (int64_t c = b + 1; c <= high; c++)
            mtc[c] = inc[c] = neg_inf;

        // Substitution state. Below the start column j = r and i = r - d,
        // from it on i = r and j = r + d.
        const uint8_t yr = y[r];
        for (int64_t c = a; c < c0; c++)
            mtc[c] = std::max(mtp[c], inp[c]) + T[x[r + c0 - c]][yr];
        const int64_t* row = T[x[r]];
        for (int64_t c = c0; c <= b; c++)
            mtc[c] = std::max(mtp[c], inp[c]) + row[y[r + c - c0]];
        if (self_in_band && self_c >= a && self_c <= b)
            mtc[self_c] = std::max(mtp[self_c], inp[self_c]) + neg_inf;

        if constexpr (TrackBest) {
            int64_t row_best = out.best, row_c = -1;
            for (int64_t c = a; c <= b; c++) {
                if (mtc[c] > row_best || (first_long && row_c >= 0 && mtc[c] == row_best)) {
                    row_best = mtc[c];
                    row_c = c;
                }
            }
            if (row_c >= 0) {
                const int64_t d = row_c - c0;
                out.best = row_best;
                out.best_i = d >= 0 ? r : r - d;
                out.best_j = d >= 0 ? r + d : r;
            }
        }

        // X-drop: drop edge columns dead in both rows, never past the start
        // column. The computation ends when the start column is all that is
        // left and it is dead too (a live start column, as in a bridge over
        // one mismatch, still goes on).
        const auto dead = [&](int64_t c) { return mtc[c] < -t && mtp[c] < -t; };
        while (low < c0 && dead(low)) {
            mtp[low] = mtc[low] = inp[low] = inc[low] = neg_inf;
            low++;
        }
        while (high > c0 && dead(high)) {
            mtp[high] = mtc[high] = inp[high] = inc[high] = neg_inf;
            high--;
        }
        if (low == c0 && high == c0 && dead(c0)) {
            out.stopped = true;
            return out;
        }
        const int64_t ga = std::max(a, low);
        const int64_t gb = std::min(b, high);

        // Gap state, outward from the start column so that the same-row
        // neighbour is always done first; that neighbour stays in a register
        // and ext + max(u, v) is split as max(u + ext, v + ext) to shorten the chain.
        const int64_t start_in =
            std::max(ext + std::max(inp[c0 + 1], inp[c0 - 1]), open + std::max(mtp[c0 + 1], mtp[c0 - 1]));
        inc[c0] = start_in;
        int64_t run = start_in;
        // Neighbours (i - 1, j) in this row and (i, j - 1) in the previous one.
        const int64_t down_to = std::max<int64_t>(ga, 1);
        for (int64_t c = c0 - 1; c >= down_to; c--) {
            run = std::max(run + ext, std::max(ext + inp[c - 1], open + std::max(mtc[c + 1], mtp[c - 1])));
            inc[c] = run;
        }
        if (ga == 0)
            inc[0] = std::max(ext + run, open + mtc[1]);
        // Neighbours (i, j - 1) in this row and (i - 1, j) in the previous one.
        run = start_in;
        const int64_t up_to = std::min(gb, W - 2);
        for (int64_t c = c0 + 1; c <= up_to; c++) {
            run = std::max(run + ext, std::max(ext + inp[c + 1], open + std::max(mtc[c - 1], mtp[c + 1])));
            inc[c] = run;
        }
        if (gb == W - 1)
            inc[W - 1] = std::max(ext + run, open + mtc[W - 2]);
        std::swap(mtp, mtc);
        std::swap(inp, inc);
    }
    const int64_t end_c = (L2 - L1) + c0;
    if (end_c >= 0 && end_c < W)
        out.end_value = std::max(mtp[end_c], inp[end_c]);
    return out;
}

int64_t flank_band_width()
{
    return 2 * rp.delta + 3;
}

int64_t* buffer_of(feature* f)
{
    if (f->buffer01 == nullptr)
        f->buffer01 = initialise_aligment(buffer01_cells);
    return f->buffer01;
}

}  // namespace

int64_t* initialise_aligment(int64_t cells)
{
    int64_t* buffer = new (std::nothrow) int64_t[cells + 1];
    if (buffer == nullptr)
        allocation_failed("feature->buffer01", "initialise_aligment");
    return buffer;
}

int64_t bridge_band_width(int64_t g1, int64_t g2)
{
    return std::abs(g2 - g1) + 2 * rp.delta + 3;
}

bool band_fits_buffer01(int64_t width)
{
    return width <= (buffer01_cells + 1) / 4;
}

void quick_extend_left_scalar(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                              int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2)
{
    const int64_t* T = flat_table();
    const int64_t n = std::min(limit1, limit2) - rp.delta;
    const int64_t initial = score;
    int64_t best = score, p1 = start1, p2 = start2;
    int64_t e = 0, k0 = 0;
    for (int64_t step = 0; step <= 2 * rp.delta; step++) {
        const int64_t s = shift_of(step);
        // A pass along the main diagonal of a self-comparison ends at once.
        const bool on_self = S1 == S2 && start1 == start2 - s;
        const int64_t run = s == 0 ? 0 : rp.gp_gap_open + best + rp.gp_gap_extend * std::abs(s - e);
        bool ended_early = on_self && k0 + 1 < n;
        if (!on_self) {
            int64_t k = -1;
            ended_early = quick_pass<-1>(T, S1 + start1, S2 + start2 - s, k0 + 1, n, run, X, best, k);
            if (k >= 0) {
                p1 = start1 - k;
                p2 = start2 - k - s;
                e = s;
                k0 = k;
            }
        }
        if (!ended_early)
            break;
    }
    if (best > initial) {
        score = best;
        out_start1 = p1;
        out_start2 = p2;
    }
}

void quick_extend_right_scalar(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                               int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2)
{
    const int64_t* T = flat_table();
    const int64_t n = std::min(limit1, limit2) - rp.delta;
    const int64_t initial = score;
    int64_t best = score, p1 = end1, p2 = end2;
    int64_t e = 0, k0 = 0;
    for (int64_t step = 0; step <= 2 * rp.delta; step++) {
        const int64_t s = shift_of(step);
        const bool on_self = S1 == S2 && end1 == end2 + s;
        const int64_t run = s == 0 ? 0 : rp.gp_gap_open + best + rp.gp_gap_extend * std::abs(s - e);
        bool ended_early = on_self && k0 < n;
        if (!on_self) {
            int64_t k = -1;
            ended_early = quick_pass<1>(T, S1 + end1, S2 + end2 + s, k0, n, run, X, best, k);
            if (k >= 0) {
                p1 = end1 + k + 1;
                p2 = end2 + s + k + 1;
                e = s;
                k0 = k + 1;
            }
        }
        if (!ended_early)
            break;
    }
    if (best > initial) {
        score = best;
        out_end1 = p1;
        out_end2 = p2;
    }
}

void QuickExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                     const int8_t* pairs)
{
    if (!quick_lanes_available() ||
        !quick_extend_left_lanes(S1, start1, limit1, S2, start2, limit2, X, score, out_start1, out_start2, pairs))
        quick_extend_left_scalar(S1, start1, limit1, S2, start2, limit2, X, score, out_start1, out_start2);
}

void QuickExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                      const int8_t* pairs)
{
    if (!quick_lanes_available() ||
        !quick_extend_right_lanes(S1, end1, limit1, S2, end2, limit2, X, score, out_end1, out_end2, pairs))
        quick_extend_right_scalar(S1, end1, limit1, S2, end2, limit2, X, score, out_end1, out_end2);
}

void XdropExtendLeft(const uint8_t* S1, int64_t start1, int64_t limit1, const uint8_t* S2, int64_t start2,
                     int64_t limit2, int64_t X, int64_t& score, int64_t& out_start1, int64_t& out_start2,
                     feature* f)
{
    const int64_t W = flank_band_width();
    if (limit1 <= 0 || limit2 <= 0 || !band_fits_buffer01(W))
        return;
    const band_outcome o = banded_xdrop<true, true>({S1, start1}, {S2, start2}, limit1, limit2, -(rp.delta + 1),
                                                    rp.delta + 1, X, S1 == S2, start2 - start1, score,
                                                    buffer_of(f));
    if (o.best > score) {
        score = o.best;
        out_start1 = start1 - o.best_i;
        out_start2 = start2 - o.best_j;
    }
}

void XdropExtendRight(const uint8_t* S1, int64_t end1, int64_t limit1, const uint8_t* S2, int64_t end2,
                      int64_t limit2, int64_t X, int64_t& score, int64_t& out_end1, int64_t& out_end2,
                      feature* f)
{
    const int64_t W = flank_band_width();
    if (limit1 <= 0 || limit2 <= 0 || !band_fits_buffer01(W))
        return;
    const band_outcome o = banded_xdrop<false, true>({S1, end1}, {S2, end2}, limit1, limit2, -(rp.delta + 1),
                                                     rp.delta + 1, X, S1 == S2, end1 - end2, score,
                                                     buffer_of(f));
    if (o.best > score) {
        score = o.best;
        out_end1 = end1 + o.best_i;
        out_end2 = end2 + o.best_j;
    }
}

int64_t BridgeScore(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                    int64_t bound, feature* f)
{
    return BridgeScoreAbove(S1, e1, g1, S2, e2, g2, bound, INT64_MIN, f);
}

int64_t BridgeScoreAbove(const uint8_t* S1, int64_t e1, int64_t g1, const uint8_t* S2, int64_t e2, int64_t g2,
                         int64_t bound, int64_t floor, feature* f)
{
    if (g1 == 0 && g2 == 0)
        return 0;
    if (g1 == 0 || g2 == 0)
        return rp.gp_gap_open + (std::max(g1, g2) - 1) * rp.gp_gap_extend;
    if (!band_fits_buffer01(bridge_band_width(g1, g2)))
        return -bound;
    int64_t lane_result;
    if (bridge_score_lanes(f->lanes, S1, e1, g1, S2, e2, g2, bound, floor, S1 == S2, e1 - e2, lane_result))
        return lane_result;
    const int64_t D = g2 - g1;
    const band_outcome o = banded_xdrop<false, false>({S1, e1}, {S2, e2}, g1, g2, std::min<int64_t>(D, 0) - (rp.delta + 1),
                                                      std::max<int64_t>(D, 0) + rp.delta + 1, bound, S1 == S2,
                                                      e1 - e2, 0, buffer_of(f));
    return o.stopped ? -bound : o.end_value;
}

void CheckUngappedLimit(feature* f, int64_t score)
{
    const int c = score > 0 ? std::bit_width(static_cast<uint64_t>(score)) : 0;
    const int64_t top = score > 0 ? static_cast<int64_t>((uint64_t{1} << c) - 1) : 0;
    const int64_t n = f->TUcount[c]++;
    if (n < rp.gp_max_ungapped || f->min_ungapped_score.load(std::memory_order_relaxed) >= top)
        return;
    if (f->speculative) {
        f->speculation_failed = true;
        return;
    }
    f->min_ungapped_score.store(top, std::memory_order_relaxed);
    const int64_t min_score = std::max(f->min_score.load(std::memory_order_relaxed), top);
    f->min_score.store(min_score, std::memory_order_relaxed);
    // One write, so that another feature's messages cannot split the two lines.
    close_progress_line();
    fprintf(stderr,
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "  the ungapped score threshold is now set to %ld, the minimal alignment score is %ld\n",
            static_cast<long>(top), static_cast<long>(min_score));
    fflush(nullptr);
    progress_line_open.store(0, std::memory_order_relaxed);
}
