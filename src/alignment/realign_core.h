// The banded dynamic programming and traceback behind realign.h; include
// realign.h, not this file.
//
// Band layout: S is the shorter segment, Lg the longer (the first when the
// lengths are equal). Cell (s, l) (s letters of S, l of Lg) has offset
// d = l - s and lives in row min(s, l), column d - lo, with the band
// [lo, hi] = [-(delta + 1), hi]. Row r thus holds the cells whose smaller index
// is r: (r, r + d) for d >= 0 and (r - d, r) for d < 0. Same-row neighbours
// lie one step toward d = 0, which fixes the sweep order of the gap state.
//
// The tables and the path buffer are per-thread scratch that only grows, so
// no segment allocates once the thread has met its largest segment.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdlib>

#include "alignment/realign.h"
#include "common/messages.h"
#include "common/run_parameters.h"

namespace sg_core {

template <class T>
struct scratch_buffer {
    T* data = nullptr;
    int64_t size = 0;
};

struct scratch {
    scratch_buffer<int64_t> mt, in;
    scratch_buffer<int32_t> bk;
};

inline void release_scratch(void* p)
{
    auto* s = static_cast<scratch*>(p);
    free(s->mt.data);
    free(s->in.data);
    free(s->bk.data);
    *s = scratch{};
}

// The scratch is freed at thread exit through a key, not by a destructor: a
// thread_local with a destructor is registered with an allocation whose
// failure aborts the process without a message.
inline scratch& thread_scratch()
{
    static pthread_key_t key;
    static const bool key_made = pthread_key_create(&key, release_scratch) == 0;
    thread_local scratch s;
    thread_local bool registered = false;
    if (!registered) {
        if (!key_made || pthread_setspecific(key, &s) != 0)
            allocation_failed("scratch", "thread_scratch");
        registered = true;
    }
    return s;
}

// Grows `b` to at least `count` entries, all zero, without copying the old ones.
template <class T>
void grow(scratch_buffer<T>& b, int64_t count, const char* object, const char* function)
{
    if (b.size >= count)
        return;
    free(b.data);
    b.data = static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
    b.size = b.data != nullptr ? count : 0;
    if (b.data == nullptr)
        allocation_failed(object, function);
}

// Below every value the tables can hold: stands for a neighbour outside the band.
inline constexpr int64_t absent = INT64_MIN / 4;

enum : int { state_mt = 1, state_in = 2 };

inline void warn(const char* text)
{
    if (text != nullptr)
        write_warning(text);
}

// One segment: letter k of the first sequence is b1[o1 + k * step], of the
// second b2[o2 + k * step] (k from 1). step +1: a segment running right from
// (o1 + 1, o2 + 1); step -1: a left flank ending at its anchor (o1, o2).
struct segment {
    const uint8_t* b1;
    const uint8_t* b2;
    int64_t o1, o2, step;
    int64_t L1, L2;
    bool first_longer;  // L1 >= L2
    int64_t Ls, Ll;     // shorter and longer lengths
    int64_t lo, hi, W;
    bool self;          // b1 == b2: a position never pairs with itself

    int64_t score(int64_t i, int64_t j) const
    {
        const int64_t q1 = o1 + i * step;
        const int64_t q2 = o2 + j * step;
        if (self && q1 == q2)
            return SG_NEG_INF;
        return rp.substitution_table[b1[q1]][b2[q2]];
    }
    // (i, j) of the cell at row r, offset d.
    void cell(int64_t r, int64_t d, int64_t& i, int64_t& j) const
    {
        const int64_t s = d >= 0 ? r : r - d;
        const int64_t l = d >= 0 ? r + d : r;
        i = first_longer ? l : s;
        j = first_longer ? s : l;
    }
};

inline segment make_segment(const uint8_t* b1, int64_t o1, int64_t L1, const uint8_t* b2, int64_t o2,
                            int64_t L2, int64_t step, bool flank)
{
    segment g{};
    g.b1 = b1;
    g.b2 = b2;
    g.o1 = o1;
    g.o2 = o2;
    g.step = step;
    g.L1 = L1;
    g.L2 = L2;
    g.first_longer = L1 >= L2;
    g.Ls = g.first_longer ? L2 : L1;
    g.Ll = g.first_longer ? L1 : L2;
    g.lo = -(rp.delta + 1);
    const int64_t diff = g.Ll - g.Ls;
    // A flank keeps the narrow band unless its end cell would fall outside it;
    // then it takes the intergap band, so its columns still cover its letters.
    g.hi = (flank && diff <= rp.delta + 1) ? rp.delta + 1 : diff + rp.delta + 1;
    g.W = g.hi - g.lo + 1;
    g.self = b1 == b2;
    return g;
}

// Fills mt and in over the band.
inline void fill(const segment& g, int64_t* mt, int64_t* in)
{
    const int64_t open = rp.gp_gap_open;
    const int64_t ext = rp.gp_gap_extend;
    const int64_t lo = g.lo, hi = g.hi, W = g.W;
    const int64_t c0 = -lo;  // column of offset 0

    for (int64_t d = lo; d <= hi; d++) {
        mt[d - lo] = SG_NEG_INF;
        in[d - lo] = open + ((d < 0 ? -d : d) - 1) * ext;
    }
    mt[c0] = 0;
    in[c0] = SG_NEG_INF;

    for (int64_t r = 1; r <= g.Ls; r++) {
        int64_t* M = mt + r * W;
        int64_t* I = in + r * W;
        const int64_t* Mp = M - W;
        const int64_t* Ip = I - W;
        // Offsets of this row inside the rectangle (s <= Ls, l <= Ll).
        const int64_t dmin = r - g.Ls > lo ? r - g.Ls : lo;
        const int64_t dmax = g.Ll - r < hi ? g.Ll - r : hi;
        for (int64_t d = lo; d < dmin; d++)
            M[d - lo] = I[d - lo] = SG_NEG_INF;
        for (int64_t d = dmax + 1; d <= hi; d++)
            M[d - lo] = I[d - lo] = SG_NEG_INF;

        for (int64_t d = dmin; d <= dmax; d++) {
            int64_t i, j;
            g.cell(r, d, i, j);
            const int64_t c = d - lo;
            M[c] = (Mp[c] > Ip[c] ? Mp[c] : Ip[c]) + g.score(i, j);
        }

        // d = 0: both neighbours in the row above.
        {
            const int64_t mA = c0 - 1 >= 0 ? Mp[c0 - 1] : absent, iA = c0 - 1 >= 0 ? Ip[c0 - 1] : absent;
            const int64_t mB = c0 + 1 < W ? Mp[c0 + 1] : absent, iB = c0 + 1 < W ? Ip[c0 + 1] : absent;
            const int64_t e = ext + (iA > iB ? iA : iB), o = open + (mA > mB ? mA : mB);
            I[c0] = e > o ? e : o;
        }
        // d < 0: A (a longer letter back) in the row above at d - 1, B in this row at d + 1.
        for (int64_t d = -1; d >= dmin; d--) {
            const int64_t c = d - lo;
            const int64_t mA = c - 1 >= 0 ? Mp[c - 1] : absent, iA = c - 1 >= 0 ? Ip[c - 1] : absent;
            const int64_t mB = M[c + 1], iB = I[c + 1];
            const int64_t e = ext + (iA > iB ? iA : iB), o = open + (mA > mB ? mA : mB);
            I[c] = e > o ? e : o;
        }
        // d > 0: A in this row at d - 1, B (a shorter letter back) in the row above at d + 1.
        for (int64_t d = 1; d <= dmax; d++) {
            const int64_t c = d - lo;
            const int64_t mA = M[c - 1], iA = I[c - 1];
            const int64_t mB = c + 1 < W ? Mp[c + 1] : absent, iB = c + 1 < W ? Ip[c + 1] : absent;
            const int64_t e = ext + (iA > iB ? iA : iB), o = open + (mA > mB ? mA : mB);
            I[c] = e > o ? e : o;
        }
    }
}

// One traceback step from cell (r, d) in `state`. On success sets the column
// code and moves (r, d, state); returns false when no predecessor explains the
// cell (the tables are inconsistent).
inline bool step(const segment& g, const int64_t* mt, const int64_t* in, int64_t& r, int64_t& d, int& state,
                 int32_t& code)
{
    const int64_t W = g.W, lo = g.lo;
    const int64_t c = r * W + (d - lo);
    if (state == state_mt) {
        int64_t i, j;
        g.cell(r, d, i, j);
        const int64_t S = g.score(i, j);
        const int64_t up = c - W;
        if (mt[c] == S + mt[up])
            code = col_subst_from_mt;
        else if (mt[c] == S + in[up]) {
            code = col_subst_from_in;
            state = state_in;
        } else
            return false;
        r -= 1;
        return true;
    }
    // A gives back a letter of the longer segment, B one of the shorter.
    const bool hasA = d - 1 >= lo, hasB = d + 1 <= g.hi;
    const int64_t rA = d >= 1 ? r : r - 1;
    const int64_t rB = d <= -1 ? r : r - 1;
    const int64_t cA = rA * W + (d - 1 - lo);
    const int64_t cB = rB * W + (d + 1 - lo);
    const int64_t open = rp.gp_gap_open, ext = rp.gp_gap_extend;
    const int64_t v = in[c];
    // Which sequence's letter each neighbour gives back.
    const bool A_first = g.first_longer;
    int which;  // 0: A, 1: B
    bool opening;
    if (hasA && v == open + mt[cA]) {
        which = 0;
        opening = true;
    } else if (hasB && v == open + mt[cB]) {
        which = 1;
        opening = true;
    } else if (hasA && v == ext + in[cA]) {
        which = 0;
        opening = false;
    } else if (hasB && v == ext + in[cB]) {
        which = 1;
        opening = false;
    } else
        return false;
    const bool first_letter = which == 0 ? A_first : !A_first;
    code = opening ? (first_letter ? col_gap1_open : col_gap2_open)
                   : (first_letter ? col_gap1_extend : col_gap2_extend);
    state = opening ? state_mt : state_in;
    if (which == 0) {
        r = rA;
        d -= 1;
    } else {
        r = rB;
        d += 1;
    }
    return true;
}

// Row 0 at offset d != 0: the letters left lie on one side only, |d| of them.
// Returns whether they are first-sequence letters.
inline bool leftover_is_first(const segment& g, int64_t d)
{
    return d > 0 ? g.first_longer : !g.first_longer;
}

// Intergap and right flank: p1, p2 are the segment's left ends.
template <class C>
void forward_segment(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                     bool flank, const sg_member& m, C& consumer)
{
    if (L1 < 0 || L2 < 0)
        return;
    const segment g = make_segment(b1, p1 - 1, L1, b2, p2 - 1, L2, 1, flank);
    scratch& sc = thread_scratch();
    const int64_t cells = (g.Ls + 1) * g.W;
    grow(sc.mt, cells, "itable", "int_directtable");
    grow(sc.in, cells, "itable", "int_directtable");
    grow(sc.bk, L1 + L2 + 1, "bk", m.bk_function);
    int64_t* mt = sc.mt.data;
    int64_t* in = sc.in.data;
    int32_t* bk = sc.bk.data;
    fill(g, mt, in);

    int64_t r = g.Ls, d = g.Ll - g.Ls;
    const int64_t end = r * g.W + (d - g.lo);
    int state = mt[end] < in[end] ? state_in : state_mt;
    bk[0] = state;
    int64_t n = 1;
    bool broken = false;
    while (r > 0) {
        int32_t code = 0;
        const int prior = state;
        if (!step(g, mt, in, r, d, state, code)) {
            warn(prior == state_mt ? m.warning1 : m.warning2);
            broken = true;
            break;
        }
        bk[n++] = code;
    }
    if (!broken && d != 0) {
        const bool first = leftover_is_first(g, d);
        const int64_t k = d > 0 ? d : -d;
        for (int64_t t = 1; t < k; t++)
            bk[n++] = first ? col_gap1_extend : col_gap2_extend;
        bk[n++] = first ? col_gap1_open : col_gap2_open;
        d = 0;
    }
    // Cell where the traceback stopped: (0, 0), or the cell of a warning,
    // whose columns to the left are dropped.
    int64_t i0, j0;
    g.cell(r, d, i0, j0);
    int64_t q1 = p1 + i0, q2 = p2 + j0;
    const int64_t e1 = p1 + L1, e2 = p2 + L2;
    for (int64_t e = n - 1; e >= 1; e--) {
        if (q1 >= e1 && q2 >= e2)
            break;
        const int32_t code = bk[e];
        switch (code) {
        case col_subst_from_mt:
        case col_subst_from_in:
            consumer.column(code, q1, q2);
            q1++;
            q2++;
            break;
        case col_gap1_open:
        case col_gap1_extend:
            consumer.column(code, q1, q2);
            q1++;
            break;
        case col_gap2_open:
        case col_gap2_extend:
            consumer.column(code, q1, q2);
            q2++;
            break;
        default:
            warn(m.warning3);
            break;
        }
    }
}

// Left flank: a1, a2 are the anchor; the flank holds the L1 and L2 letters
// before it. The traceback runs from the MA's start to the anchor, so columns
// go to the consumer as they are found.
template <class C>
void left_segment(const uint8_t* b1, int64_t a1, int64_t L1, const uint8_t* b2, int64_t a2, int64_t L2,
                  const sg_member& m, C& consumer)
{
    if (L1 <= 0 || L2 <= 0)
        return;
    const segment g = make_segment(b1, a1, L1, b2, a2, L2, -1, true);
    scratch& sc = thread_scratch();
    const int64_t cells = (g.Ls + 1) * g.W;
    grow(sc.mt, cells, "itable", "int_directtable");
    grow(sc.in, cells, "itable", "int_directtable");
    int64_t* mt = sc.mt.data;
    int64_t* in = sc.in.data;
    fill(g, mt, in);

    int64_t r = g.Ls, d = g.Ll - g.Ls;
    const int64_t end = r * g.W + (d - g.lo);
    int state = mt[end] < in[end] ? state_in : state_mt;
    // The leftmost column is a substitution whatever the tables say; code 2
    // when a gap follows it.
    consumer.column(state == state_in ? col_subst_from_in : col_subst_from_mt, a1 - L1, a2 - L2);
    r -= 1;
    while (r > 0) {
        int64_t i, j;
        g.cell(r, d, i, j);
        int32_t code = 0;
        const int prior = state;
        if (!step(g, mt, in, r, d, state, code)) {
            warn(prior == state_mt ? m.warning1 : m.warning2);
            return;
        }
        consumer.column(code, a1 - i, a2 - j);
    }
    if (d != 0) {
        const bool first = leftover_is_first(g, d);
        const int64_t k = d > 0 ? d : -d;
        for (int64_t t = k; t >= 1; t--) {
            const int32_t code = t > 1 ? (first ? col_gap1_extend : col_gap2_extend)
                                       : (first ? col_gap1_open : col_gap2_open);
            consumer.column(code, first ? a1 - t : a1, first ? a2 : a2 - t);
        }
    }
}

}  // namespace sg_core

template <class C>
void sg_left_flank(const uint8_t* b1, int64_t a1, int64_t L1, const uint8_t* b2, int64_t a2, int64_t L2,
                   const sg_member& m, C& c)
{
    sg_core::left_segment(b1, a1, L1, b2, a2, L2, m, c);
}

template <class C>
void sg_intergap(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                 const sg_member& m, C& c)
{
    sg_core::forward_segment(b1, p1, L1, b2, p2, L2, false, m, c);
}

template <class C>
void sg_right_flank(const uint8_t* b1, int64_t p1, int64_t L1, const uint8_t* b2, int64_t p2, int64_t L2,
                    const sg_member& m, C& c)
{
    sg_core::forward_segment(b1, p1, L1, b2, p2, L2, true, m, c);
}

template <class C>
void sg_walk_MA(const uint8_t* b1, const uint8_t* b2, const MA* ma, const sg_family& fam, C& c)
{
    const tuple* first = ma->tuples;
    if (first == nullptr)
        return;
    const auto start1_of = [](const tuple* t) {
        return t->end2.load(std::memory_order_relaxed) - t->diag - t->size;
    };
    const auto start2_of = [](const tuple* t) { return t->end2.load(std::memory_order_relaxed) - t->size; };

    const int64_t a1 = start1_of(first), a2 = start2_of(first);
    if (a1 - ma->start1 > 0 && a2 - ma->start2 > 0)
        sg_left_flank(b1, a1, a1 - ma->start1, b2, a2, a2 - ma->start2, fam.left_flank, c);

    const tuple* t = first;
    for (;;) {
        const int64_t e = t->end2.load(std::memory_order_relaxed);
        const int64_t z1 = e - t->diag, z2 = e;
        if (t->size > 0)
            c.tuple(z1 - t->size, z2 - t->size, t->size);
        const tuple* u = t->next;
        if (u == nullptr) {
            if (ma->end1 - z1 > 0 && ma->end2 - z2 > 0)
                sg_right_flank(b1, z1, ma->end1 - z1, b2, z2, ma->end2 - z2, fam.right_flank, c);
            return;
        }
        // Overlapping tuples are resolved when chains are built; a negative
        // length would mean a broken chain and is not re-aligned.
        sg_intergap(b1, z1, start1_of(u) - z1, b2, z2, start2_of(u) - z2, fam.intergap, c);
        t = u;
    }
}
