#include "search/chain.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "search/extension.h"
#include "search/tuple_score_lanes.h"
#include "search/tuple_pool.h"
#include "sequence/letter_code.h"

namespace {

// A tuple's score depends only on its end2, diag and size (the sequences and
// diag_offset are fixed for a list), so scores are kept by those values: the
// chain state scores the same tuples again (restarts, look-ahead, the next N).
// Only end2 is set up front (to no position); the rest is written on first use.
struct score_memo {
    int64_t end2, diag, size, score;
};

// What ProcessChain works on: one closed list and the two sequences.
struct chain_context {
    tuple_list* list;
    const uint8_t* S1;
    int64_t L1;
    const uint8_t* S2;
    int64_t L2;
    feature* f;
    score_memo* memo;  // memo_slots entries
};

constexpr int memo_slots = 8;

// The list is closed: no other thread writes its tuples any more.
int64_t end2_of(const tuple* t)
{
    return t->end2.load(std::memory_order_relaxed);
}

int64_t end1_of(const tuple* t, const feature* f)
{
    return end2_of(t) + f->diag_offset - t->diag;
}

// Bases between the end of X and the start of Y, negative when they overlap.
int64_t gap1(const tuple* x, const tuple* y, const feature* f)
{
    return (end1_of(y, f) - y->size) - end1_of(x, f);
}

int64_t gap2(const tuple* x, const tuple* y)
{
    return (end2_of(y) - y->size) - end2_of(x);
}

bool within_rho(const tuple* x, const tuple* y, const feature* f)
{
    return gap1(x, y, f) <= rp.rho && gap2(x, y) <= rp.rho;
}

bool overlapping(const tuple* x, const tuple* y, const feature* f)
{
    return gap1(x, y, f) < 0 || gap2(x, y) < 0;
}

int64_t score_of(const chain_context& cx, const tuple* t)
{
    const int64_t e2 = end2_of(t);
    score_memo& m = cx.memo[static_cast<uint64_t>(e2 ^ t->size) % memo_slots];
    if (m.end2 != e2 || m.diag != t->diag || m.size != t->size) {
        m.end2 = e2;
        m.diag = t->diag;
        m.size = t->size;
        const int64_t n = t->size;
        if (!tuple_score_lanes(cx.f->lanes, cx.S1, cx.L1, end1_of(t, cx.f) - n, cx.S2, cx.L2, e2 - n, n, m.score))
            m.score = TupleScore(t, cx.S1, cx.S2, cx.f);
    }
    return m.score;
}

// Asks for every cache line of [p, p + n) (n >= 1); steps shorter than a line
// reach them all.
void prefetch_range(const uint8_t* p, int64_t n)
{
    for (int64_t k = 0; k < n; k += 48)
        __builtin_prefetch(p + k);
    __builtin_prefetch(p + n - 1);
}

// Score of joining Y after X: an overlap costs a penalty that grows with the
// overlap and the diagonal shift; a gap is aligned within the band. With a
// floor, a score at or below it may come back as any value at or below it.
int64_t Bridge(const chain_context& cx, const tuple* x, const tuple* y, int64_t bound, int64_t floor = INT64_MIN)
{
    const int64_t g1 = gap1(x, y, cx.f);
    const int64_t g2 = gap2(x, y);
    if (g1 < 0 || g2 < 0)
        return std::min(g1, g2) * 2 * rp.matrix_abs_max + rp.gp_gap_open +
               std::abs(g1 - g2) * rp.gp_gap_extend;
    const int64_t e1 = end1_of(x, cx.f), e2 = end2_of(x);
    if (g1 > 0 && g2 > 0) {
        prefetch_range(cx.S1 + e1, g1);
        prefetch_range(cx.S2 + e2, g2);
    }
    return BridgeScoreAbove(cx.S1, e1, g1, cx.S2, e2, g2, rp.gp_xdrop + bound, floor, cx.f);
}

// Y loses at least gp_span_min bases at its start, X as many at its end, so
// that the alignment rebuilds the region between them.
void RESOLVE_OVERLAPS(tuple* x, tuple* y, const feature* f)
{
    const int64_t ov = std::max({-gap1(x, y, f), -gap2(x, y), rp.gp_span_min});
    y->size = std::max<int64_t>(y->size - ov, 0);
    const int64_t old_end2 = end2_of(x);
    const int64_t old_size = x->size;
    if (old_size - ov < 0) {
        x->end2.store(old_end2 - old_size, std::memory_order_relaxed);
        x->size = 0;
    } else {
        x->end2.store(old_end2 - ov, std::memory_order_relaxed);
        x->size = old_size - ov;
    }
}

}  // namespace

void WriteOrderWarning(const char* dump_lines)
{
    write_warning("* Warning : \"negative gap size in RESOLVE_OVERLAPS\"");
    // Both lines in one write, so that another thread's message cannot split them.
    fputs(dump_lines, stderr);
    fflush(stderr);
}

namespace {

// The dump line of a tuple: its stored values, diag_offset included. 256
// bytes hold the fixed text and six numbers of any width.
void dump_tuple(char (&line)[256], const tuple* t)
{
    const int64_t e2 = end2_of(t);
    snprintf(line, sizeof line, "\t tuple : [(TBL:%9ld,TEL:%9ld),(TBR:%9ld,TBL:%9ld)] \t diag : %9ld \t size : %9ld \n",
             static_cast<long>(e2 - t->diag - t->size), static_cast<long>(e2 - t->diag),
             static_cast<long>(e2 - t->size), static_cast<long>(e2), static_cast<long>(t->diag),
             static_cast<long>(t->size));
}

// Y must not end before X starts on either sequence; otherwise the pair is
// reported and the caller drops one of the tuples and starts over.
bool order_check(const tuple* x, const tuple* y, const feature* f)
{
    if (end2_of(y) >= end2_of(x) - x->size && end1_of(y, f) >= end1_of(x, f) - x->size)
        return true;
    char lines[2][256];
    dump_tuple(lines[0], x);
    dump_tuple(lines[1], y);
    if (f->held_warnings != nullptr)
        f->held_warnings->push_back(std::string(lines[0]) + lines[1]);
    else
        WriteOrderWarning((std::string(lines[0]) + lines[1]).c_str());
    return false;
}

void remove_one(const chain_context& cx, tuple* pred, tuple* t)
{
    DeleteTuples(cx.f, cx.list, pred, t, t);
}

int64_t min_ungapped(const feature* f)
{
    return f->min_ungapped_score.load(std::memory_order_relaxed);
}

// Extends the chain a..b (score s, list predecessor pred) at both ends and
// makes it an MA when it passes the score and entropy tests; else drops it.
void MakeMA(const chain_context& cx, tuple* a, tuple* b, int64_t s, tuple* pred)
{
    feature* f = cx.f;
    const int64_t window = rp.rho_delta_window;
    const int64_t X = rp.gp_xdrop;
    const int64_t a1 = end1_of(a, f) - a->size;
    const int64_t a2 = end2_of(a) - a->size;
    const int64_t b1 = end1_of(b, f);
    const int64_t b2 = end2_of(b);
    const int64_t room_right1 = std::max<int64_t>(cx.L1 - b1, 0);
    const int64_t room_right2 = std::max<int64_t>(cx.L2 - b2, 0);
    const int64_t left1 = std::min(a1, window), left2 = std::min(a2, window);
    const int64_t right1 = std::min(room_right1, window), right2 = std::min(room_right2, window);
    const bool near_border = a1 < window || a2 < window || room_right1 < window || room_right2 < window;

    int64_t start1 = a1, start2 = a2, end1 = b1, end2 = b2;
    int64_t left = 0, right = 0;
    if (near_border) {
        XdropExtendLeft(cx.S1, a1, left1, cx.S2, a2, left2, X, left, start1, start2, f);
        XdropExtendRight(cx.S1, b1, right1, cx.S2, b2, right2, X, right, end1, end2, f);
    } else {
        // Both flanks lie beside the chain's tuples, most often out of the
        // cache: ask for them before the first pass needs them.
        prefetch_range(cx.S1 + a1 - window, window);
        prefetch_range(cx.S2 + a2 - window, window);
        prefetch_range(cx.S1 + b1, window);
        prefetch_range(cx.S2 + b2, window);
        const int8_t* pairs = f->lanes.ready ? f->lanes.pairs : nullptr;
        QuickExtendLeft(cx.S1, a1, left1, cx.S2, a2, left2, X, left, start1, start2, pairs);
        QuickExtendRight(cx.S1, b1, right1, cx.S2, b2, right2, X, right, end1, end2, pairs);
    }
    int64_t total = left + s + right;
    CheckUngappedLimit(f, total);

    double H1 = 0.0, H2 = 0.0;
    const bool passed = total > min_ungapped(f) &&
                        (H1 = SegmentEntropy(cx.S1, start1, end1 - start1)) > rp.gp_entropy &&
                        (H2 = SegmentEntropy(cx.S2, start2, end2 - start2)) > rp.gp_entropy;
    if (!passed) {
        DeleteTuples(f, cx.list, pred, a, b);
        return;
    }

    // The quick extension only served as a pre-test: the final ends come from
    // the gapped extension.
    if (!near_border) {
        start1 = a1, start2 = a2, end1 = b1, end2 = b2;
        left = right = 0;
        XdropExtendLeft(cx.S1, a1, left1, cx.S2, a2, left2, X, left, start1, start2, f);
        XdropExtendRight(cx.S1, b1, right1, cx.S2, b2, right2, X, right, end1, end2, f);
        total = left + s + right;
    }
    CreateMA(start1, start2, end1, end2, left, right, std::min(H1, H2), cx.list, pred, a, b, total, f);
}

}  // namespace

int64_t TupleScore(const tuple* t, const uint8_t* S1, const uint8_t* S2, const feature* f)
{
    const int64_t n = t->size;
    const uint8_t* s1 = S1 + (end1_of(t, f) - n);
    const uint8_t* s2 = S2 + (end2_of(t) - n);
    // int_directtable lays the rows back to back: cell [x][y] is x * 32 + y
    // from the first row.
    const int64_t* table = rp.substitution_table[0];
    int64_t sum = 0;
    for (int64_t k = 0; k < n; k++)
        sum += table[(s1[k] << 5) | s2[k]];
    return sum;
}

double SegmentEntropy(const uint8_t* S, int64_t start, int64_t n)
{
    if (n < 3)
        return 0.0;
    int64_t counts[64] = {};
    const uint8_t* s = S + start;
    unsigned code = (nucleotide_code[s[0]] << 2) | nucleotide_code[s[1]];
    for (int64_t k = 2; k < n; k++) {
        code = ((code << 2) | nucleotide_code[s[k]]) & 63u;
        counts[code]++;
    }
    const double total = static_cast<double>(n - 2);
    double h = 0.0;
    for (int64_t c : counts) {
        if (c == 0)
            continue;
        const double p = static_cast<double>(c) / total;
        h -= p * std::log(p);
    }
    return h / std::log(2.0);
}

void DeleteTuples(feature* f, tuple_list* list, tuple* pred, tuple* first, tuple* last)
{
    UnlinkTupleRun(list, pred, last);
    ReleaseTupleChain(f, first);
}

void RemoveTupleList(feature* f, tuple_list* list, tuple_list* pred)
{
    pred->next.store(list->next.load(std::memory_order_acquire), std::memory_order_release);
    if (f->tl_last.load(std::memory_order_acquire) == list)
        f->tl_last.store(pred, std::memory_order_release);
    ReleaseTupleList(f, list);
}

// The chain state: F the chain's first tuple (always the list's first), C its
// last, P the tuple before C or none, sc the score F..C, sp the score F..P,
// N the tuple after C. Every pass either drops a tuple or moves C forward.
void ProcessChain(tuple_list* list, const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, feature* f)
{
    score_memo memo[memo_slots];
    for (score_memo& m : memo)
        m.end2 = -1;
    const chain_context cx{list, S1, L1, S2, L2, f, memo};
restart:
    int64_t sc;
    for (;;) {
        if (list->tuples == nullptr)
            return;
        if ((sc = score_of(cx, list->tuples)) > 0)
            break;
        remove_one(cx, nullptr, list->tuples);
    }
    tuple* F = list->tuples;
    tuple* C = F;
    tuple* P = nullptr;
    int64_t sp = 0;

    for (;;) {
        tuple* N = C->next;
        if (N == nullptr) {
            MakeMA(cx, F, C, sc, nullptr);
            return;
        }
        const int64_t sN = score_of(cx, N);
        // N joins when the bridge scores above -min(sc, sN); t is used only then.
        const int64_t t = Bridge(cx, C, N, sN, -std::min(sc, sN)) + sN;

        // Join, unless a better tuple within reach is worth jumping to.
        if (sc + t > std::max(sc, sN)) {
            tuple* before_M = N;
            tuple* jump = nullptr;
            for (tuple* M = N->next; M != nullptr && within_rho(C, M, f); before_M = M, M = M->next) {
                const int64_t sM = score_of(cx, M);
                if (sM <= sN)
                    continue;
                const int64_t m = Bridge(cx, C, M, sM) + sM;
                if (m > 0 && t + Bridge(cx, N, M, sM) + sM < m) {
                    jump = M;
                    break;
                }
            }
            if (jump != nullptr) {
                if (!order_check(C, jump, f)) {
                    if (P != nullptr && jump->size >= C->size)
                        remove_one(cx, P, C);
                    else
                        remove_one(cx, C, N);
                    goto restart;
                }
                if (overlapping(C, jump, f))
                    RESOLVE_OVERLAPS(C, jump, f);
                DeleteTuples(f, list, C, N, before_M);
                continue;
            }
            if (!order_check(C, N, f)) {
                if (P != nullptr && N->size >= C->size)
                    remove_one(cx, P, C);
                else
                    remove_one(cx, C, N);
                goto restart;
            }
            if (overlapping(C, N, f))
                RESOLVE_OVERLAPS(C, N, f);
            P = C;
            sp = sc;
            C = N;
            sc += t;
            continue;
        }

        // Swap: N may do better than C after P.
        if (P != nullptr && within_rho(P, N, f)) {
            const int64_t e = sN + sp + Bridge(cx, P, N, sN);
            if (e >= std::max(sc, sN)) {
                if (!order_check(P, N, f)) {
                    remove_one(cx, P, C);
                    goto restart;
                }
                if (overlapping(P, N, f))
                    RESOLVE_OVERLAPS(P, N, f);
                remove_one(cx, P, C);
                C = N;
                sc = e;
                continue;
            }
        }

        // Skip N for the tuple after it.
        tuple* M = N->next;
        if (M != nullptr && within_rho(C, M, f)) {
            const int64_t sM = score_of(cx, M);
            const int64_t e = sM + sc + Bridge(cx, C, M, sN);
            if (e >= std::max(sc, sM)) {
                if (!order_check(C, M, f)) {
                    if (P != nullptr && M->size >= C->size)
                        remove_one(cx, P, C);
                    else
                        remove_one(cx, C, N);
                    goto restart;
                }
                if (overlapping(C, M, f))
                    RESOLVE_OVERLAPS(C, M, f);
                remove_one(cx, C, N);
                P = C;
                sp = sc;
                C = M;
                sc = e;
                continue;
            }
        }

        // No merge: N stands alone, or closes the chain and starts the next.
        if (sN < sc) {
            if (sN > min_ungapped(f))
                MakeMA(cx, N, N, sN, C);
            else
                remove_one(cx, C, N);
            continue;
        }
        if (sc > min_ungapped(f))
            MakeMA(cx, F, C, sc, nullptr);
        else
            DeleteTuples(f, list, nullptr, F, C);
        F = C = N;
        P = nullptr;
        sc = sN;
        sp = 0;
    }
}
