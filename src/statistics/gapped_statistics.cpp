#include "statistics/gapped_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "common/parallel_parts.h"

namespace {

constexpr int64_t box_side = 2048;
constexpr int64_t boxes_per_batch = 8;
constexpr int64_t max_cells = int64_t{1} << 29;
constexpr double settled_scale = 6.5;  // lambda s0 where the tail slope has settled
constexpr uint64_t base_seed = 0x5EED0F15A1Du;

int64_t magnitude(int64_t v)
{
    return v < 0 ? -v : v;
}

uint64_t splitmix(uint64_t& s)
{
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Letters of one box side from 2^32-scaled cumulative frequencies.
void draw_letters(uint64_t& state, const uint64_t cumulative[3], std::vector<uint8_t>& out)
{
    for (auto& letter : out) {
        const uint64_t u = splitmix(state) >> 32;
        letter = static_cast<uint8_t>((u >= cumulative[0]) + (u >= cumulative[1]) + (u >= cumulative[2]));
    }
}

// The peaks of one box's islands at or above `floor_score`, by score: count
// and summed length (rows from the island's first cell to its peak).
struct histogram {
    std::vector<int64_t> count, length;
    int64_t longest = 0;
    void add(int64_t at, int64_t rows)
    {
        longest = std::max(longest, rows);
        if (at >= static_cast<int64_t>(count.size())) {
            count.resize(static_cast<size_t>(at) + 1, 0);
            length.resize(static_cast<size_t>(at) + 1, 0);
        }
        count[static_cast<size_t>(at)]++;
        length[static_cast<size_t>(at)] += rows;
    }
    void merge(const histogram& h)
    {
        longest = std::max(longest, h.longest);
        if (h.count.size() > count.size()) {
            count.resize(h.count.size(), 0);
            length.resize(h.count.size(), 0);
        }
        for (size_t k = 0; k < h.count.size(); ++k) {
            count[k] += h.count[k];
            length[k] += h.length[k];
        }
    }
};

// A box touches only its thread's own vectors and reads the scoring: the
// thread sanitizer's checks of its cells would make the estimate of every
// sanitized run take seconds (what the box calls goes unchecked too, so that
// it can be inlined).
#if defined(__SANITIZE_THREAD__)
#define NOT_THREAD_CHECKED __attribute__((no_sanitize("thread")))
#else
#define NOT_THREAD_CHECKED
#endif

struct scoring {
    int64_t s[4][4];
    int64_t open, extend;
    uint64_t cumulative1[3], cumulative2[3];
    int64_t floor_score;  // lattice units
};

template <class T>
struct island {
    T peak;
    int32_t first_row, peak_row;
};

// c ? x : y without a branch (the compiler turns some selections into
// branches, which miss half the time here).
template <class T>
NOT_THREAD_CHECKED inline T pick(bool c, T x, T y)
{
    const T mask = static_cast<T>(-static_cast<T>(c));
    return static_cast<T>((x & mask) | (y & ~mask));
}

// The islands of one box that reach the floor score, found by their origin
// cell: open addressing on the origin's number.
template <class T>
struct island_table {
    std::vector<int32_t> slot_origin, slot_index;
    std::vector<island<T>> islands;
    size_t mask = 0;

    void clear()
    {
        if (slot_origin.empty()) {
            slot_origin.assign(1 << 14, -1);
            slot_index.assign(1 << 14, 0);
            mask = (1 << 14) - 1;
        } else {
            std::fill(slot_origin.begin(), slot_origin.end(), -1);
        }
        islands.clear();
    }
    int32_t find_or_add(int32_t origin, int32_t first_row)
    {
        if (2 * (islands.size() + 1) > slot_origin.size())
            grow();
        size_t k = (static_cast<uint32_t>(origin) * 2654435761u) & mask;
        for (; slot_origin[k] >= 0; k = (k + 1) & mask)
            if (slot_origin[k] == origin)
                return slot_index[k];
        slot_origin[k] = origin;
        slot_index[k] = static_cast<int32_t>(islands.size());
        islands.push_back({std::numeric_limits<T>::min(), first_row, first_row});
        return slot_index[k];
    }
    void grow()
    {
        std::vector<int32_t> o(slot_origin.size() * 2, -1), x(slot_origin.size() * 2, 0);
        mask = o.size() - 1;
        for (size_t k = 0; k < slot_origin.size(); ++k) {
            if (slot_origin[k] < 0)
                continue;
            size_t at = (static_cast<uint32_t>(slot_origin[k]) * 2654435761u) & mask;
            while (o[at] >= 0)
                at = (at + 1) & mask;
            o[at] = slot_origin[k];
            x[at] = slot_index[k];
        }
        slot_origin.swap(o);
        slot_index.swap(x);
    }
};

// One box: local alignment of two random sequences with island tracking. T
// holds every value a box can reach (int32_t unless the scores are huge). A
// cell lives when its value is positive; a live cell's island is o + 1 (the
// island whose first cell is number o, not yet in the table) or -(k + 1)
// (island k of the table); only a cell at or above the floor score touches
// the table. Each row takes three passes that depend on the row above only
// (the compiler vectorises them) and one short chain along the row, the gap
// extended from the left.
template <class T>
NOT_THREAD_CHECKED void run_box(const scoring& sc, uint64_t seed, histogram& h)
{
    thread_local std::vector<uint8_t> a, b;
    thread_local std::vector<T> Mv, Iv, Mprev, Iprev, Av, scores;
    thread_local std::vector<int32_t> Mid, Iid, Midprev, Iidprev, Aid;
    thread_local island_table<T> table;
    T s[4][4];
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            s[x][y] = static_cast<T>(sc.s[x][y]);
    const int64_t L = box_side;
    a.resize(L);
    b.resize(L);
    uint64_t state = seed;
    draw_letters(state, sc.cumulative1, a);
    draw_letters(state, sc.cumulative2, b);
    // Values stay above the lowest score plus a gap opening, so a dead
    // border of -|open| - |extend| - max |score| is never revived.
    T low = static_cast<T>(sc.open + sc.extend);
    for (const auto& r : sc.s)
        for (int64_t v : r)
            low = static_cast<T>(low - (v < 0 ? -v : v));
    for (auto* v : {&Mv, &Iv, &Mprev, &Iprev, &Av, &scores})
        v->assign(L + 1, low);
    for (auto* v : {&Mid, &Iid, &Midprev, &Iidprev, &Aid})
        v->assign(L + 1, 0);
    table.clear();
    const T open = static_cast<T>(sc.open), ext = static_cast<T>(sc.extend);
    const T floor_score = static_cast<T>(sc.floor_score);

    for (int64_t i = 1; i <= L; i++) {
        Mv.swap(Mprev);
        Iv.swap(Iprev);
        Mid.swap(Midprev);
        Iid.swap(Iidprev);
        const T* row = s[a[i - 1]];
        T* score_row = scores.data();
        for (int64_t j = 1; j <= L; j++)
            score_row[j] = row[b[j - 1]];
        const int32_t origin0 = static_cast<int32_t>((i - 1) * L);
        const T* __restrict pM = Mprev.data();
        const T* __restrict pI = Iprev.data();
        const int32_t* __restrict pMid = Midprev.data();
        const int32_t* __restrict pIid = Iidprev.data();
        T* __restrict cM = Mv.data();
        int32_t* __restrict cMid = Mid.data();
        const T* __restrict srow = score_row;
        // Substitutions: from the better live predecessor, else from zero.
        for (int64_t j = 1; j <= L; j++) {
            const bool from_gap = pI[j - 1] > pM[j - 1];
            const T pv = pick(from_gap, pI[j - 1], pM[j - 1]);
            const int32_t pid = pick(from_gap, pIid[j - 1], pMid[j - 1]);
            const bool live = pv > 0;
            cM[j] = srow[j] + pick(live, pv, T{0});
            cMid[j] = pick(live, pid, origin0 + static_cast<int32_t>(j));
        }
        // The rare cells that reach the floor: their islands' peaks.
        for (int64_t j = 1; j <= L; j++) {
            if (cM[j] < floor_score)
                continue;
            int32_t id = cMid[j];
            if (id > 0) {
                id = -(table.find_or_add(id - 1, static_cast<int32_t>((id - 1) / L) + 1) + 1);
                cMid[j] = id;
            }
            island<T>& x = table.islands[static_cast<size_t>(-id - 1)];
            if (cM[j] > x.peak) {
                x.peak = cM[j];
                x.peak_row = static_cast<int32_t>(i);
            }
        }
        // Gaps opened from a substitution above or to the left, or extended
        // from above...
        T* __restrict A = Av.data();
        int32_t* __restrict Aidr = Aid.data();
        for (int64_t j = 1; j <= L; j++) {
            const T g1 = pM[j] + open, g2 = cM[j - 1] + open, g3 = pI[j] + ext;
            const bool left = g2 > g1;
            const T g12 = pick(left, g2, g1);
            const int32_t id12 = pick(left, cMid[j - 1], pMid[j]);
            const bool up = g3 > g12;
            A[j] = pick(up, g3, g12);
            Aidr[j] = pick(up, pIid[j], id12);
        }
        // ... or from the left.
        T* cI = Iv.data();
        int32_t* cIid = Iid.data();
        T prev = low;
        int32_t prev_id = 0;
        for (int64_t j = 1; j <= L; j++) {
            const T e = prev + ext;
            const bool extend = e > A[j];
            prev = cI[j] = pick(extend, e, A[j]);
            prev_id = cIid[j] = pick(extend, prev_id, Aidr[j]);
        }
    }
    for (const island<T>& x : table.islands)
        h.add(x.peak - sc.floor_score, x.peak_row - x.first_row + 1);
}

struct batch_part {
    const scoring* sc;
    bool wide;
    uint64_t first_box;
    int64_t boxes;
    histogram h;
};

// lambda (per lattice unit) from the tail at and above t (histogram index).
double tail_slope(const histogram& h, size_t t, int64_t& n)
{
    n = 0;
    int64_t excess = 0;
    for (size_t k = t; k < h.count.size(); ++k) {
        n += h.count[k];
        excess += h.count[k] * static_cast<int64_t>(k - t);
    }
    if (n == 0 || excess == 0)
        return 0.0;
    return std::log1p(static_cast<double>(n) / static_cast<double>(excess));
}

// The mean of the tail slopes from the `period` starts at and after t; n: the
// islands at and above t.
double window_slope(const histogram& h, size_t t, int64_t period, int64_t& n)
{
    double sum = 0.0;
    for (int64_t k = period - 1; k >= 0; --k) {
        const double l = tail_slope(h, t + static_cast<size_t>(k), n);
        if (!(l > 0.0))
            return 0.0;
        sum += l;
    }
    return sum / static_cast<double>(period);
}

// The mean length of the n islands of the tail at and above t.
double mean_tail_length(const histogram& h, size_t t, int64_t n)
{
    int64_t rows = 0;
    for (size_t k = t; k < h.count.size(); ++k)
        rows += h.length[k];
    return n > 0 ? static_cast<double>(rows) / static_cast<double>(n) : 0.0;
}

}  // namespace

gapped_estimate estimate_gapped_parameters(const int64_t core[4][4], const double freq1[4], const double freq2[4],
                                           int64_t gap_open, int64_t gap_extend, double lambda_ungapped,
                                           int64_t threads, int64_t tail_wanted)
{
    // Scores on a lattice of step g count in steps: lambda and s0 in units of g.
    int64_t g = std::gcd(magnitude(gap_open), magnitude(gap_extend));
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (freq1[i] > 0.0 && freq2[j] > 0.0)
                g = std::gcd(g, magnitude(core[i][j]));
    if (g == 0)
        g = 1;
    scoring sc{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            sc.s[i][j] = core[i][j] / g;
    sc.open = gap_open / g;
    sc.extend = gap_extend / g;
    double c1 = 0.0, c2 = 0.0;
    for (int k = 0; k < 3; k++) {
        c1 += freq1[k];
        c2 += freq2[k];
        sc.cumulative1[k] = static_cast<uint64_t>(std::llround(c1 * 4294967296.0));
        sc.cumulative2[k] = static_cast<uint64_t>(std::llround(c2 * 4294967296.0));
    }
    const double lambda_u = lambda_ungapped * static_cast<double>(g);  // per lattice unit
    // Islands below three quarters of the smallest s0 never take part.
    sc.floor_score = std::max<int64_t>(1, static_cast<int64_t>(std::floor(0.75 * settled_scale / lambda_u)));

    // A box's values stay within its side times the largest score.
    int64_t largest = std::max(magnitude(sc.open), magnitude(sc.extend));
    for (const auto& r : sc.s)
        for (int64_t v : r)
            largest = std::max(largest, magnitude(v));
    const bool wide = largest > (int64_t{1} << 28) / (2 * box_side);

    // Peak counts wave with the period of the largest score (a tail of
    // match scores of 3 steps by 3): lambda and K are taken over a window of
    // that many starts.
    int64_t period = 1;
    for (const auto& r : sc.s)
        for (int64_t v : r)
            period = std::max(period, v);

    const int64_t n_threads = std::clamp<int64_t>(threads, 1, boxes_per_batch);
    histogram all;
    gapped_estimate e;
    uint64_t next_box = 0;
    double lambda = lambda_u;
    size_t t = 0;
    int64_t n = 0;
    while (e.cells < max_cells) {
        batch_part parts[boxes_per_batch];
        const int64_t per = boxes_per_batch / n_threads;
        int64_t given = 0;
        for (int64_t k = 0; k < n_threads; ++k) {
            const int64_t count = k + 1 < n_threads ? per : boxes_per_batch - given;
            parts[k] = {&sc, wide, next_box + static_cast<uint64_t>(given), count, {}};
            given += count;
        }
        run_parts(parts, n_threads,
                  [](batch_part& p) {
                      for (int64_t k = 0; k < p.boxes; ++k) {
                          const uint64_t seed = base_seed ^ (0x9E3779B97F4A7C15u * (p.first_box + k + 1));
                          if (p.wide)
                              run_box<int64_t>(*p.sc, seed, p.h);
                          else
                              run_box<int32_t>(*p.sc, seed, p.h);
                      }
                  },
                  [&](batch_part& p) { all.merge(p.h); });
        next_box += boxes_per_batch;
        e.cells += boxes_per_batch * box_side * box_side;
        // s0 where lambda s0 = 6.5, with lambda measured at that s0 (a few
        // steps of the fixed point from the ungapped bound).
        lambda = lambda_u;
        for (int step = 0; step < 8; ++step) {
            const int64_t s0 = std::max<int64_t>(sc.floor_score,
                                                 static_cast<int64_t>(std::ceil(settled_scale / lambda)));
            t = static_cast<size_t>(s0 - sc.floor_score);
            const double l = window_slope(all, t, period, n);
            if (!(l > 0.0))
                break;
            lambda = l;
        }
        if (n >= tail_wanted)
            break;
        // An island across half a box: random alignments grow with the
        // sequences (in a box of this size the longest of the logarithmic
        // regime spans a few hundred rows), there is no tail to wait for.
        if (all.longest > box_side / 2)
            return e;
    }
    const double mean_length = mean_tail_length(all, t, n);
    e.tail = n;
    e.s0 = (static_cast<int64_t>(t) + sc.floor_score) * g;
    // Too few islands, or islands as long as the boxes: no stable tail.
    if (n < 100 || !(lambda > 0.0) || mean_length > box_side / 8)
        return e;
    const double boxes = static_cast<double>(next_box);
    const double side = static_cast<double>(box_side) - mean_length;
    const double s0_units = static_cast<double>(t) + static_cast<double>(sc.floor_score);
    // A gapped tail is never steeper than the ungapped one it contains.
    lambda = std::min(lambda, lambda_u);
    // K from the tail counts over the same window, geometric mean.
    double log_K = 0.0;
    for (int64_t k = 0; k < period; ++k) {
        int64_t count = 0;
        tail_slope(all, t + static_cast<size_t>(k), count);
        log_K += std::log(static_cast<double>(std::max<int64_t>(count, 1))) +
                 lambda * (s0_units + static_cast<double>(k)) - std::log(boxes * side * side);
    }
    e.lambda = lambda / static_cast<double>(g);
    e.K = std::exp(log_K / static_cast<double>(period));
    e.ok = true;
    return e;
}
