#include "search/range_border.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "common/run_parameters.h"

border_reach reach_of_run()
{
    const int64_t span_max = *std::max_element(rp.gp_span, rp.gp_span + rp.gp_nb_seeds);
    border_reach r{};
    // A hit at v >= border + span_min reads slot entries ending at v - rho or
    // later and grows a tuple ending at v - span - 1 or later; a linked entry
    // names a tuple of its own end or later.
    r.tuples = rp.rho + span_max + 2;
    r.slots = rp.rho - rp.gp_span_min;
    // Long enough for most chains in reach to be built as the scan from the
    // chunk's start builds them.
    r.warm_up = 4 * (rp.rho + span_max) + 64;
    return r;
}

template <class pos_t>
void take_state(scan_tables<pos_t>& st, const border_reach& r, int64_t border, border_state& out,
                chain_shadow* shadow)
{
    out.clear();
    // Every live entry is in the direct table or a spill table; get() gives
    // the newest of its slot, from the direct table when it holds the slot.
    // The direct table's cells come in the order of their position there.
    const recent_slots<pos_t>& rs = st.recent;
    const int64_t oldest = border - r.slots + st.base;
    const auto add = [&](int64_t slot, int64_t e) {
        if (e >= 0 && (e >> 1) >= oldest)
            out.cells.push_back({slot, (e >> 1) - st.base, (e & 1) != 0 ? st.linked.find(slot) : nullptr});
    };
    for (const auto& e : rs.direct)
        if (e.slot >= 0)
            add(e.slot, e.value);
    const size_t direct_cells = out.cells.size();
    for (int t = 0; t < 2; ++t)
        for (const uint32_t i : rs.spilled[t]) {
            const int64_t slot = rs.spill[t][i].slot;
            if (rs.direct[static_cast<uint64_t>(slot) & rs.direct_mask].slot != slot)
                add(slot, rs.get(slot));
        }
    const auto position_less = [&](const slot_cell& x, const slot_cell& y) {
        const uint64_t px = static_cast<uint64_t>(x.slot) & rs.direct_mask;
        const uint64_t py = static_cast<uint64_t>(y.slot) & rs.direct_mask;
        return px != py ? px < py : x.slot < y.slot;
    };
    std::sort(out.cells.begin() + static_cast<std::ptrdiff_t>(direct_cells), out.cells.end(), position_less);
    std::inplace_merge(out.cells.begin(), out.cells.begin() + static_cast<std::ptrdiff_t>(direct_cells),
                       out.cells.end(), position_less);
    // A slot found in both spill tables.
    out.cells.erase(std::unique(out.cells.begin(), out.cells.end(),
                                [](const slot_cell& x, const slot_cell& y) { return x.slot == y.slot; }),
                    out.cells.end());

    // The lists of the linked tuples, each from its first linked tuple on: a
    // linked tuple met after another along a list does not start one.
    std::unordered_set<tuple*> linked;
    for (const slot_cell& c : out.cells)
        if (c.t != nullptr)
            linked.insert(c.t);
    std::unordered_set<tuple*> later;
    for (tuple* t : linked)
        for (tuple* x = t->next; x != nullptr; x = x->next)
            if (linked.count(x) != 0) {
                later.insert(x);
                break;
            }
    const int64_t reached = border - r.tuples;
    for (const slot_cell& c : out.cells) {
        if (c.t == nullptr || later.count(c.t) != 0)
            continue;
        later.insert(c.t);  // a list once
        tuple* last = c.t;
        for (tuple* x = c.t; x != nullptr; x = x->next) {
            const int64_t e = x->end2.load(std::memory_order_relaxed);
            if (e >= reached) {
                out.tuples.push_back(x);
                out.diag.push_back(x->diag);
                out.end.push_back(e);
            }
            last = x;
        }
        out.lasts.push_back(last);
        out.first.push_back(out.tuples.size());
    }

    if (shadow == nullptr)
        return;
    shadow->tuples.clear();
    shadow->lasts.clear();
    for (tuple_list* list = st.f->tl_first->next.load(std::memory_order_relaxed); list != nullptr;
         list = list->next.load(std::memory_order_relaxed)) {
        tuple* last = nullptr;
        for (tuple* t = list->tuples; t != nullptr; t = t->next) {
            shadow->tuples.push_back({t, t->end2.load(std::memory_order_relaxed)});
            last = t;
        }
        shadow->lasts.push_back(last);
    }
}

template <class pos_t>
void put_state(scan_tables<pos_t>& st, const border_state& s, int64_t border)
{
    // The time of the last position scanned; the block codes of the slots
    // put say "written now", which only lets more neighbour searches run.
    const int64_t now = border - 1 + st.base;
    st.recent.reset(now);
    st.codes.reset(now);
    st.linked.clear();
    for (const slot_cell& c : s.cells) {
        const int64_t end = c.end + st.base;
        st.recent.put(c.slot, static_cast<pos_t>((end << 1) | (c.t != nullptr ? 1 : 0)));
        st.codes.mark(c.slot);
        if (c.t != nullptr)
            st.linked.put(c.slot, end, c.t, now);
    }
}

#define VESK_BORDER_STATE(pos_t)                                                                          \
    template void take_state<pos_t>(scan_tables<pos_t>&, const border_reach&, int64_t, border_state&,   \
                                    chain_shadow*);                                                      \
    template void put_state<pos_t>(scan_tables<pos_t>&, const border_state&, int64_t);
VESK_BORDER_STATE(int32_t)
VESK_BORDER_STATE(int64_t)
#undef VESK_BORDER_STATE

namespace {

// The lists of s in an order that depends on their tuples alone.
std::vector<size_t> canonical_order(const border_state& s)
{
    std::vector<size_t> order(s.lasts.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    auto key_less = [&](size_t x, size_t y) {
        const size_t nx = s.size(x), ny = s.size(y);
        for (size_t k = 0; k < std::min(nx, ny); ++k) {
            const size_t i = s.first[x] + k, j = s.first[y] + k;
            if (s.diag[i] != s.diag[j])
                return s.diag[i] < s.diag[j];
            if (s.end[i] != s.end[j])
                return s.end[i] < s.end[j];
        }
        return nx < ny;
    };
    std::sort(order.begin(), order.end(), key_less);
    return order;
}

bool same_list(const border_state& s, size_t x, const border_state& t, size_t y)
{
    if (s.size(x) != t.size(y))
        return false;
    for (size_t k = 0; k < s.size(x); ++k) {
        const size_t i = s.first[x] + k, j = t.first[y] + k;
        if (s.diag[i] != t.diag[j] || s.end[i] != t.end[j])
            return false;
    }
    return true;
}

}  // namespace

bool same_state(const border_state& head, const border_state& tail, std::unordered_map<tuple*, tuple*>& real)
{
    if (head.lasts.size() != tail.lasts.size() || head.cells.size() != tail.cells.size())
        return false;
    const std::vector<size_t> h = canonical_order(head), t = canonical_order(tail);
    for (size_t k = 0; k < h.size(); ++k) {
        if (!same_list(head, h[k], tail, t[k]))
            return false;
        // Two lists alike could be matched either way.
        if (k > 0 && same_list(head, h[k - 1], head, h[k]))
            return false;
        for (size_t i = 0; i < head.size(h[k]); ++i)
            real[head.tuples[head.first[h[k]] + i]] = tail.tuples[tail.first[t[k]] + i];
    }
    for (size_t k = 0; k < head.cells.size(); ++k) {
        const slot_cell& x = head.cells[k];
        const slot_cell& y = tail.cells[k];
        if (x.slot != y.slot || x.end != y.end || (x.t == nullptr) != (y.t == nullptr))
            return false;
        if (x.t != nullptr) {
            const auto it = real.find(x.t);
            if (it == real.end() || it->second != y.t)
                return false;
        }
    }
    return true;
}
