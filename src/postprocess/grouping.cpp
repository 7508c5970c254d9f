/*
 * Joins neighbouring alignments of one feature, run by run of equal chunk2 and window by window.
 * Within a pass, each alignment gets a record in the diagonal tree and the queue, is scored
 * against the records on nearby diagonals, and is retired once its end2 falls behind the window.
 * Retiring is where joins happen: the merged alignment re-enters tree and queue under a new record
 * and can be joined again. Pairings are stored twice, in the producer's customer table and the
 * customer's producer table, and code that changes one side must change the other. Statistics are
 * redone only after the last pass.
 */
#include "postprocess/grouping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "alignment/stats_pass.h"
#include "common/messages.h"
#include "common/run_parameters.h"
#include "postprocess/stats_parts.h"
#include "search/tuple_pool.h"

namespace {

constexpr int64_t link_span = 131072;
constexpr int64_t junction_cost_limit = 524288;

tuple* last_tuple_of(const MA* ma)
{
    tuple* t = ma->tuples;
    while (t != nullptr && t->next != nullptr)
        t = t->next;
    return t;
}

int64_t end2_of(const tuple* t)
{
    return t->end2.load(std::memory_order_relaxed);
}
// First-file positions are not read from a tuple but derived from diag, the second-file position
// minus the first-file one. With end2 500, diag 120 and size 40, end1 is 380, start1 is 340 and
// start2 is 460.
int64_t end1_of(const tuple* t)
{
    return end2_of(t) - t->diag;
}
int64_t start1_of(const tuple* t)
{
    return end1_of(t) - t->size;
}
int64_t start2_of(const tuple* t)
{
    return end2_of(t) - t->size;
}

grouping_state& state_of(feature* f)
{
    if (f->grouping == nullptr) {
        f->grouping = new (std::nothrow) grouping_state;
        if (f->grouping == nullptr)
            allocation_failed("grouping", "regroup_feature");
    }
    return *f->grouping;
}

// A record for `ma` in the tree and the window queue, with empty tables.
prod_and_cust* insert_alignment(grouping_state& g, MA* ma)
{
    prod_and_cust* rec = tree_insert_MA(g.tree, ma);
    rec->qnode = queue_insert_and_sort_MA(g.queue, ma, rec);
    return rec;
}

// Empties the record's own tables without visiting its partners. The caller must already have
// removed or replaced their entries for this record, unless every record is going, as in
// clear_tree.
void drop_record(grouping_state& g, prod_and_cust* rec)
{
    rec->customer.n = rec->producer.n = 0;
    free_record(g.tree, rec);
}

struct junction {
    tuple* p = nullptr;  // last tuple kept of the producer
    tuple* u = nullptr;  // first tuple kept of the customer
};

// Chooses where to cut the two chains. E is the last of M's leading tuples that ends no later than
// C's first tuple in both files; from there both chains are walked forward together. In each pair
// offered, U ends at or beyond P in both files, which join relies on when it trims U. A null p
// means no acceptable junction.
junction find_junction(const MA* m, const MA* c)
{
    tuple* first_c = c->tuples;
    tuple* e = nullptr;
    for (tuple* t = m->tuples;
         t != nullptr && end2_of(t) <= end2_of(first_c) && end1_of(t) <= end1_of(first_c); t = t->next)
        e = t;

    junction best;
    // M has no tuple ending before C's first, so M keeps just its head tuple and C is cut back to
    // the first tuple that ends no earlier than it.
    if (e == nullptr) {
        tuple* h = m->tuples;
        for (tuple* u = first_c; u != nullptr; u = u->next)
            if (end2_of(u) >= end2_of(h) && end1_of(u) >= end1_of(h))
                return {h, u};
        return best;
    }

    int64_t best_cost = junction_cost_limit;
    // The cost is the area of the gap, and it must stay below the limit: gaps of 700 by 700 give
    // 490000 and qualify, 800 by 800 give 640000 and do not. Touching or overlapping tuples cost
    // 0, and a later such pair replaces an earlier one. Both gaps are compared with best_cost
    // before multiplying, so the product cannot overflow.
    auto evaluate = [&](tuple* p, tuple* u) {
        const int64_t g1 = start1_of(u) - end1_of(p);
        const int64_t g2 = start2_of(u) - end2_of(p);
        if (g1 <= 0 || g2 <= 0) {
            best = {p, u};
            best_cost = 0;
        } else if (g1 < best_cost && g2 < best_cost && g1 * g2 < best_cost) {
            best = {p, u};
            best_cost = g1 * g2;
        }
    };
    evaluate(e, first_c);
    tuple* u = first_c;
    // Ends grow along a chain, so u moves only forward and the search is linear in the two chain
    // lengths.
    for (tuple* p = e; p != nullptr; p = p->next) {
        while (u != nullptr && !(end2_of(u) >= end2_of(p) && end1_of(u) >= end1_of(p)))
            u = u->next;
        if (u == nullptr)
            break;
        evaluate(p, u);
    }
    return best;
}

// The entries of `from` that name neither of the two records a join frees.
table_MA taken_over(const table_MA& from, const prod_and_cust* r, const prod_and_cust* rc)
{
    table_MA t;
    for (int i = 0; i < from.n; i++) {
        if (from.partner[i] == r || from.partner[i] == rc)
            continue;
        t.value[t.n] = from.value[i];
        t.partner[t.n++] = from.partner[i];
    }
    return t;
}

// Producer M (record r) absorbs customer C (record rc) at the junction (P, U).
void join(grouping_state& g, prod_and_cust* r, prod_and_cust* rc, junction j, feature* f)
{
    MA* m = r->ma;
    MA* c = rc->ma;
    const int64_t s = std::min(c->start1 - m->end1, c->start2 - m->end2);
    const int64_t cost = rp.gp_gap_open +
                         rp.gp_gap_extend * std::llabs((c->start1 - c->start2) - (m->end1 - m->end2)) +
                         overlap_cost(s);

    tuple* p = j.p;
    tuple* u = j.u;
    // A tuple's start is derived from its end, so shrinking size cuts it from the left. If P ends
    // at 100 in both files and U ends at 130 and 125 with size 40, the new size is min(30, 25) =
    // 25 and U starts at 105 and 100.
    if (start1_of(u) < end1_of(p) || start2_of(u) < end2_of(p))
        u->size = std::min(end1_of(u) - end1_of(p), end2_of(u) - end2_of(p));
    // M's tuples after P are released before p->next is overwritten, and C's tuples before U are
    // cut off first so that the release stops short of U.
    ReleaseTupleChain(f, p->next);
    if (c->tuples != u) {
        tuple* before_u = c->tuples;
        while (before_u->next != u)
            before_u = before_u->next;
        before_u->next = nullptr;
        ReleaseTupleChain(f, c->tuples);
    }
    p->next = u;

    tree_q_delete(g.tree, rc);
    f->nb_align_linked++;
    queue_extract_MA(g.queue, rc->qnode);
    rc->qnode = nullptr;
    // The remaining tuples now belong to M. The null pointer also marks C as absorbed, which is
    // how main_regroup finds the alignments to free.
    c->tuples = nullptr;

    m->score += cost + c->score;
    m->end1 = c->end1;
    m->end2 = c->end2;
    g.joined.push_back(m);

    // Both loops skip entry 0, because window_deleter calls join only when R and RC head each
    // other's tables, and both of those records are about to go.
    for (int i = 1; i < r->customer.n; i++)
        table_MA_delete(r->customer.partner[i]->producer, r);
    for (int i = 1; i < rc->producer.n; i++)
        table_MA_delete(rc->producer.partner[i]->customer, rc);

    // A pairing between M and C themselves cannot outlive the join: both
    // records are freed below, so such entries are not taken over.
    prod_and_cust* rn = insert_alignment(g, m);
    rn->customer = taken_over(rc->customer, r, rc);
    rn->producer = taken_over(r->producer, r, rc);
    const table_MA customers = rn->customer;
    const table_MA producers = rn->producer;
    // The merged alignment ends where C did and starts where M did, so it inherits C's customers
    // and M's producers. Deleting the old partner first leaves a free slot, so the add that
    // follows cannot evict anyone.
    for (int i = 0; i < customers.n; i++) {
        prod_and_cust* x = customers.partner[i];
        table_MA_delete(x->producer, rc);
        table_MA_add(x->producer, m->score, rn, x, true);
    }
    for (int i = 0; i < producers.n; i++) {
        prod_and_cust* x = producers.partner[i];
        table_MA_delete(x->customer, r);
        table_MA_add(x->customer, m->score, rn, x, false);
    }

    // The start of M has not moved, but its higher score widens the diagonal bound and can make
    // further producers worthwhile.
    link_candidates(rn, f);
    // The old records are dropped last, since the partners' tables name them until the loops above
    // have replaced them.
    drop_record(g, r);
    drop_record(g, rc);
}

// Every joined alignment still in the list gets its statistics pass again.
void recompute_joined_stats(grouping_state& g, feature* f)
{
    if (g.joined.empty())
        return;
    // Sorting by address only brings repeats together, so that an alignment joined several times
    // gets one statistics pass.
    std::sort(g.joined.begin(), g.joined.end());
    g.joined.erase(std::unique(g.joined.begin(), g.joined.end()), g.joined.end());
    const dna_file& second = *rp.gv_second;
    each_alignment_in_parts(f, g.joined, [&](feature* tables, size_t k) {
        MA* ma = g.joined[k];
        reset_alignment_stats(ma, tables);
        alignment_SG_stats_MA(f->seq, second.data.data() + second.chunkstart[ma->chunk2], ma, tables);
    });
    g.joined.clear();
}

}  // namespace

int64_t overlap_cost(int64_t s)
{
    // An overlap costs twice as much per position as a gap. With matrix_abs_max 5, s = 10 gives
    // -50 and s = -10 gives -100.
    return s >= 0 ? -rp.matrix_abs_max * s : 2 * rp.matrix_abs_max * s;
}

// Keeps at most four entries, largest value first, with equal values in order of arrival. Adding
// 80 to 90, 70, 70, 50 evicts 50 and gives 90, 80, 70, 70; adding 50 instead is refused. The
// caller must record the pairing in the partner's opposite table.
bool table_MA_add(table_MA& table, int64_t value, prod_and_cust* partner, prod_and_cust* owner,
                  bool producer_side)
{
    int i = 0;
    if (table.n < 4) {
        i = table.n++;
    } else {
        if (table.value[3] >= value)
            return false;
        // The evicted partner still lists the owner in its opposite table, and that entry has to
        // go too.
        prod_and_cust* evicted = table.partner[3];
        i = 3;
        if (producer_side)
            table_MA_delete(evicted->customer, owner);
        else
            table_MA_delete(evicted->producer, owner);
    }
    table.value[i] = value;
    table.partner[i] = partner;
    for (; i > 0 && table.value[i - 1] < value; i--) {
        std::swap(table.value[i - 1], table.value[i]);
        std::swap(table.partner[i - 1], table.partner[i]);
    }
    return true;
}

// Shifts the later entries down so the order by value holds. It changes this table only; an absent
// partner leaves it as it was, apart from the warning.
void table_MA_delete(table_MA& table, const prod_and_cust* partner)
{
    int i = 0;
    while (i < table.n && table.partner[i] != partner)
        i++;
    if (i == table.n) {
        write_warning("* Warning : \"table_MA_delete() element not found\"");
        return;
    }
    for (; i + 1 < table.n; i++) {
        table.value[i] = table.value[i + 1];
        table.partner[i] = table.partner[i + 1];
    }
    table.n--;
}

// Visits the tree's diagonals outwards from the record's own, nearest to d first, and offers the
// record as a customer to each alignment that passes the distance and score tests.
void link_candidates(prod_and_cust* rec, feature* f)
{
    const MA* n = rec->ma;
    const int64_t d = n->start1 - n->start2;
    // Without an extension cost a shift of diagonal costs nothing: no bound.
    int64_t low = std::numeric_limits<int64_t>::min();
    int64_t high = std::numeric_limits<int64_t>::max();
    if (rp.gp_gap_extend != 0) {
        // A coarse bound that ends the walk early; the exact test is the one on v. With score 100,
        // gap open -20 and gap extend -4, l is 25 + 5 = 30, so keys from d - 31 to d + 31 are
        // visited.
        const int64_t l = n->score / (-rp.gp_gap_extend) + rp.gp_gap_open / rp.gp_gap_extend;
        low = d - l - 1;
        high = d + l + 1;
    }
    // With delta 10 this is 131072 / 21 = 6241. The cheap distance test spares most of the work of
    // finding last tuples.
    const int64_t near = link_span / (2 * rp.delta + 1);
    const tuple* t = n->tuples;

    diag_node* lower = rec->node;
    diag_node* upper = rec->node->higher;
    diag_node* current = lower;
    bool from_lower = true;
    for (;;) {
        for (prod_and_cust* r = current->last; r != nullptr; r = r->prev) {
            f->nb_grouping_tests++;
            const MA* c = r->ma;
            if (c == n)
                continue;
            if (!(std::llabs(n->start2 - c->end2) < near && std::llabs(n->start1 - c->end1) < near))
                continue;
            // The tail is cached because finding it walks the whole chain. A join that lengthens a
            // chain also takes a new record for it.
            if (r->last_tuple == nullptr)
                r->last_tuple = last_tuple_of(c);
            const tuple* u = r->last_tuple;
            const int64_t d2 = end2_of(t) - end2_of(u);
            const int64_t d1 = end1_of(t) - end1_of(u);
            // Width of the diagonal band times the distance between the tuples. With delta 10,
            // size 20, d1 500 and d2 520 it is 41 * 480 = 19680, within link_span. The wide type
            // keeps the product from overflowing.
            const __int128 spread = static_cast<__int128>(2 * rp.delta + 1 + std::llabs(d2 - d1)) *
                                    (std::min(d1, d2) - t->size);
            if (spread > link_span)
                continue;
            const int64_t s = std::min(n->start2 - c->end2, n->start1 - c->end1);
            const int64_t v = c->score + n->score + rp.gp_gap_open +
                              rp.gp_gap_extend * std::llabs(d - (c->end1 - c->end2)) + overlap_cost(s);
            // Joining must beat either alignment alone. Scores 100 and 50 with gap open -20 and an
            // overlap cost of -30 give 100, which is refused.
            if (!(v > c->score && v > n->score))
                continue;
            // Both tables must accept the pairing: if the new record's table refuses it, the entry
            // just made in the other one is taken back.
            if (table_MA_add(r->customer, v, rec, r, false) && !table_MA_add(rec->producer, v, r, rec, true))
                table_MA_delete(r->customer, rec);
        }
        if (from_lower)
            lower = lower->lower;
        else
            upper = upper->higher;
        if (lower != nullptr && lower->key < low)
            lower = nullptr;
        if (upper != nullptr && upper->key > high)
            upper = nullptr;
        if (lower == nullptr && upper == nullptr)
            return;
        // The side whose key is closer to d goes next, the lower one on a tie. With d 100 and keys
        // 95 and 103, the upper side is visited first.
        if (lower != nullptr && upper != nullptr)
            from_lower = !((upper->key - d) < (d - lower->key));
        else
            from_lower = lower != nullptr;
        current = from_lower ? lower : upper;
    }
}

// Works from the front of the queue, so it depends on the queue keeping the smallest end2 there.
// Needs f->grouping to exist already.
void window_deleter(int64_t limit, feature* f)
{
    grouping_state& g = *f->grouping;
    while (g.queue.first != nullptr && g.queue.first->rec->ma->end2 < limit) {
        prod_and_cust* r = g.queue.first->rec;
        MA* m = r->ma;
        // The record leaves the tree before any join, so the merged alignment cannot pick its own
        // former self as a producer.
        tree_q_delete(g.tree, r);
        queue_extract_MA(g.queue, g.queue.first);
        r->qnode = nullptr;

        bool joined = false;
        // Only the best customer is tried, and only if this record is also its best producer. When
        // no junction exists, the pairing is dropped on both sides and the next customer moves up.
        while (r->customer.n > 0) {
            prod_and_cust* rc = r->customer.partner[0];
            if (rc->producer.n == 0 || rc->producer.partner[0] != r)
                break;
            const junction j = find_junction(m, rc->ma);
            if (j.p != nullptr) {
                join(g, r, rc, j, f);
                joined = true;
                break;
            }
            table_MA_delete(r->customer, rc);
            table_MA_delete(rc->producer, r);
        }
        // The join has freed r and queued the merged alignment, which this same loop retires too
        // if it already ends below the limit.
        if (joined)
            continue;
        for (int i = 0; i < r->customer.n; i++)
            table_MA_delete(r->customer.partner[i]->producer, r);
        for (int i = 0; i < r->producer.n; i++)
            table_MA_delete(r->producer.partner[i]->customer, r);
        drop_record(g, r);
    }
}

void clear_tree(grouping_state& g)
{
    // Each record in the tree is in the queue as well, so emptying the tree empties both.
    while (g.tree.root != nullptr) {
        prod_and_cust* r = g.tree.root->first;
        queue_extract_MA(g.queue, r->qnode);
        drop_record(g, tree_q_delete(g.tree, r));
    }
}

MA* main_regroup(MA* first, MA* prev, int64_t window, feature* f)
{
    grouping_state& g = state_of(f);
    g.window = window;
    g.window_pos = 0;
    clear_tree(g);

    const int64_t chunk = first->chunk2;
    MA* next_run = first;
    for (; next_run != nullptr && next_run->chunk2 == chunk; next_run = next_run->next) {
        prod_and_cust* rec = insert_alignment(g, next_run);
        // Linking comes before the window moves, so a producer about to retire can still gain this
        // alignment as a customer. With start2 5000 and window 2000, records ending below 3000
        // then retire.
        link_candidates(rec, f);
        const int64_t p = next_run->start2 - g.window;
        if (p > g.window_pos) {
            g.window_pos = p;
            window_deleter(p, f);
        }
        f->nb_align_postpros++;
    }
    g.window_pos = rp.gv_second->size;
    window_deleter(g.window_pos, f);
    clear_tree(g);

    // Absorbed alignments hold no tuples: unlink and free them.
    g.joined.erase(std::remove_if(g.joined.begin(), g.joined.end(), [](const MA* m) { return m->tuples == nullptr; }),
                   g.joined.end());
    // The joined list was purged first because the purge reads alignments that this walk frees.
    MA* kept = prev;
    for (MA* a = first; a != next_run;) {
        MA* after = a->next;
        if (a->tuples == nullptr) {
            if (kept != nullptr)
                kept->next = after;
            else
                f->ma_first = after;
            ReleaseMA(f, a);
        } else {
            kept = a;
        }
        a = after;
    }
    f->ma_last = kept;
    return next_run;
}

bool next_window(int64_t& w, int64_t window_max, double coef)
{
    // Computed in double and compared before conversion, so no size leaves
    // the -W range and the growth always ends.
    const double grown = std::trunc(static_cast<double>(w) * coef);
    if (grown > static_cast<double>(window_max))
        return false;
    const auto next = static_cast<int64_t>(grown);
    // Truncation can stall growth: 10 * 1.05 gives 10 again, so the window becomes 11.
    w = next == w ? w + 1 : next;
    return w <= window_max;
}

void regroup_feature(feature* f)
{
    if (f->ma_last != nullptr)
        f->ma_last->next = nullptr;
    // Written as a negation so that a coefficient that is not a number also skips grouping.
    if (!(rp.gp_window_coef > 1.0) || f->ma_first == nullptr)
        return;
    grouping_state& g = state_of(f);

    MA* prev = nullptr;  // last alignment before the current run
    MA* start = f->ma_first;
    while (start != nullptr) {
        MA* next_run = start;
        while (next_run != nullptr && next_run->chunk2 == start->chunk2)
            next_run = next_run->next;
        MA* last_of_run = nullptr;
        for (MA* a = start; a != next_run; a = a->next)
            last_of_run = a;
        // A -W range with min > max runs no pass: the run stays as it is.
        for (int64_t w = rp.gp_window_min; w <= rp.gp_window_max;) {
            // The head of the run is looked up for each pass, since the previous pass may have
            // absorbed and freed it.
            MA* run = prev != nullptr ? prev->next : f->ma_first;
            main_regroup(run, prev, w, f);
            last_of_run = f->ma_last;
            if (!next_window(w, rp.gp_window_max, rp.gp_window_coef))
                break;
        }
        prev = last_of_run;
        start = next_run;
    }
    f->ma_last = prev;
    prev->next = nullptr;
    recompute_joined_stats(g, f);
}
