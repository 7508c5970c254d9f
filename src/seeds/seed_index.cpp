#include "seeds/seed_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/checked_alloc.h"
#include "common/messages.h"
#include "common/run_parameters.h"
#include "seeds/index_passes.h"
#include "seeds/keycode.h"

using namespace index_passes;

namespace {

// Below this many listed keycodes the reset walks them unsorted: sorting would
// cost more than the scattered writes it saves.
constexpr int64_t sort_listed_from = 256;

// Marks as excluded the keycode of every window whose weighted positions hold
// bases of `bases` only (one base: homopolymers; two: a pair). A position whose
// symbol accepts none of them leaves no such window. For seeds of '#', '@' and
// jokers these are exactly the keycodes of the low-complexity words; for the
// class symbols (R, Y, ...) they are the keycodes such words really produce.
void mark_words(int64_t* first, const keycode_step* steps, const int* weighted, int nb_weighted,
                const uint8_t* bases, int nb_bases, uint64_t key)
{
    if (nb_weighted == 0) {
        first[key] = excluded;
        return;
    }
    const keycode_step& step = steps[weighted[0]];
    uint64_t seen[2];
    int nb_seen = 0;
    for (int b = 0; b < nb_bases; ++b) {
        const uint64_t bits = step.value[bases[b]];
        if ((bits & refused_base) != 0 || (nb_seen == 1 && seen[0] == bits))
            continue;
        seen[nb_seen++] = bits;
        mark_words(first, steps, weighted + 1, nb_weighted - 1, bases, nb_bases, key | bits);
    }
}

void write_exclusion_marks(int64_t seed, int64_t* first)
{
    const int64_t weight = rp.gp_weight[seed];
    if (weight < 12)
        return;
    const std::string& motif = rp.gp_motif[seed];
    int weighted[64];
    int nb_weighted = 0;
    for (size_t k = 0; k < motif.size() && nb_weighted < 64; ++k)
        if (std::strchr("#N@RYSWMK", motif[k]) != nullptr)
            weighted[nb_weighted++] = static_cast<int>(k);
    const keycode_step* steps = rp.gv_keycode_steps[seed].data();
    // Letter codes of A, C, G, T.
    for (uint8_t base = 0; base < 4; ++base)
        mark_words(first, steps, weighted, nb_weighted, &base, 1, 0);
    if (weight < 16)
        return;
    for (uint8_t x = 0; x < 4; ++x)
        for (uint8_t y = x + 1; y < 4; ++y) {
            const uint8_t pair[2] = {x, y};
            mark_words(first, steps, weighted, nb_weighted, pair, 2, 0);
        }
}

// Counts the keycodes of the windows in f's tables (an excluded one is passed
// over), listing them in order of first meeting after those already listed.
// Returns the positions counted.
int64_t count_keycodes(feature* f, int64_t seed, window_blocks& b)
{
    int64_t* first = f->keycode_first[seed];
    int64_t* count = f->keycode_count[seed];
    int64_t* listed = f->keycode_first_list_pos[seed];
    int64_t nb_listed = f->keycode_first_list_nb[seed];
    int64_t total = 0;
    // The count tables (megabytes, read at random) are fetched a few windows ahead.
    b.each([&](int64_t, int64_t nb) {
        for (int64_t j = 0; j < nb; ++j) {
            if (j + ahead < nb && b.keys[j + ahead] >= 0) {
                __builtin_prefetch(&first[b.keys[j + ahead]], 1);
                __builtin_prefetch(&count[b.keys[j + ahead]], 1);
            }
            const int64_t h = b.keys[j];
            if (h < 0)
                continue;
            const int64_t entry = first[h];
            if (entry == excluded)
                continue;
            if (entry == not_met) {
                first[h] = 0;
                if (nb_listed < keycode_list_max)
                    listed[nb_listed++] = h;
            }
            count[h]++;
            total++;
        }
    });
    f->keycode_first_list_nb[seed] = nb_listed;
    return total;
}

}  // namespace

namespace index_passes {

// Key-space tables are read at random for every window: huge pages too.
int64_t* new_key_table(int64_t entries, int64_t initial, const char* object)
{
    int64_t* table = nullptr;
    try {
        table = huge_page_allocator<int64_t>().allocate(static_cast<size_t>(entries));
    } catch (const std::bad_alloc&) {
        allocation_failed(object, "CreateKeyList");
    }
    std::fill(table, table + entries, initial);
    return table;
}

// Allocates the key-space tables on the seed's first build; afterwards resets
// what the previous build touched: every entry after a dense build, the listed
// keycodes after a sparse one. The counts are the build's alone: they are
// allocated for it and released at its end (release_counts).
void prepare_key_tables(feature* f, int64_t seed, int64_t N)
{
    int64_t* first = f->keycode_first[seed];
    int64_t* count = f->keycode_count[seed];
    if (first == nullptr) {
        f->keycode_first[seed] = new_key_table(N + 1, not_met, "feature->keycode_first[seed]");
    } else {
        const int64_t m = f->keycode_first_list_nb[seed];
        if (m == keycode_list_max) {
            for (int64_t k = 0; k <= N; ++k)
                if (first[k] >= 0)
                    first[k] = not_met;
            if (count != nullptr)
                std::fill(count, count + N, 0);
        } else {
            int64_t* listed = f->keycode_first_list_pos[seed];
            if (m >= sort_listed_from)
                std::sort(listed, listed + m);
            for (int64_t k = 0; k < m; ++k) {
                first[listed[k]] = not_met;
                if (count != nullptr)
                    count[listed[k]] = 0;
            }
        }
    }
    if (count == nullptr)
        f->keycode_count[seed] = new_key_table(N, 0, "feature->keycode_count[seed]");
    // Written at every build, not only the first: a dense build turns the marks
    // into offsets, and which chunks a feature indexes first depends on thread
    // timing, so keeping them only sometimes would make the result depend on it.
    write_exclusion_marks(seed, f->keycode_first[seed]);
}

// Between two builds a feature keeps only what the scan reads.
void release_counts(feature* f, int64_t seed)
{
    huge_page_allocator<int64_t>().deallocate(f->keycode_count[seed], 0);
    f->keycode_count[seed] = nullptr;
}

// Keycodes are trimmed only once more than this many of the key space's N
// are counted (-t; a dense build counts them all).
double trim_threshold(int64_t N)
{
    const double n = static_cast<double>(N);
    return (1.0 - (rp.gp_trim + 1e-32) / std::sqrt(n)) * n;
}

// Removes the keycodes of the occurrence classes above the cut-off class; the
// counted keycodes are the whole key space after a dense build, the listed
// ones otherwise. Returns the number of positions left.
int64_t trim_overrepresented(feature* f, int64_t seed, int64_t N, int64_t total,
                             std::vector<int32_t>* removed_keys)
{
    int64_t* first = f->keycode_first[seed];
    const int64_t* count = f->keycode_count[seed];
    const int64_t* listed = f->keycode_first_list_pos[seed];
    const bool dense = f->keycode_first_list_nb[seed] == keycode_list_max;
    const int64_t nb_counted = dense ? N : f->keycode_first_list_nb[seed];
    auto counted = [&](int64_t k) { return dense ? k : listed[k]; };

    int64_t class_size[64] = {};
    for (int64_t k = 0; k < nb_counted; ++k)
        class_size[occurrence_class(count[counted(k)])]++;

    const double H = trim_threshold(N);
    int cut = 63;
    int64_t running = 0;
    for (int c = 0; c < 63; ++c) {
        running += class_size[c];
        if (static_cast<double>(running) > H) {
            cut = c;
            break;
        }
    }
    if (cut == 63)
        return total;
    const int64_t most = static_cast<int64_t>((uint64_t{1} << (cut + 1)) - 1);
    int64_t removed = 0;
    for (int64_t k = 0; k < nb_counted; ++k) {
        const int64_t key = counted(k);
        if (first[key] >= 0 && count[key] > most) {
            first[key] = not_met;
            total -= count[key];
            removed++;
            if (removed_keys != nullptr)
                removed_keys->push_back(static_cast<int32_t>(key));
        }
    }
    // The seeds of one feature may be indexed side by side.
    std::atomic_ref<int64_t>(f->nb_keys_removed).fetch_add(removed, std::memory_order_relaxed);
    return total;
}

// The runs of the counted keycodes: a cursor for each one still indexed (a
// trimmed one, marked not_met, gets an empty run and -1 as cursor), written
// over its count, which is no longer needed. Sizes listcompress; returns
// whether the form is dense.
template <class pos_t>
bool place_runs(feature* f, int64_t seed, int64_t total, position_list<pos_t>& listcompress)
{
    const int64_t N = int64_t{1} << rp.gp_weight[seed];
    int64_t* first = f->keycode_first[seed];
    int64_t* cursor = f->keycode_count[seed];
    const int64_t* listed = f->keycode_first_list_pos[seed];
    const int64_t nb_listed = f->keycode_first_list_nb[seed];
    const bool dense = nb_listed == keycode_list_max;
    // Sized unwritten: the runs are written by place_positions, the closing
    // -1s and the padding here.
    const int64_t entries = (dense ? total + 1 : total + nb_listed) + listcompress_padding;
    listcompress.clear();
    checked_resize(listcompress, static_cast<size_t>(entries), "listcompress", "CreateKeyList");
    pos_t* const out = listcompress.data();
    int64_t offset = 0;
    auto place_run = [&](int64_t key) {
        if (first[key] >= 0) {
            const int64_t count = cursor[key];
            cursor[key] = offset;
            first[key] = offset;
            offset += count;
        } else {
            cursor[key] = -1;
            first[key] = offset;
        }
    };
    if (dense) {
        for (int64_t key = 0; key < N; ++key)
            place_run(key);
        first[N] = total + 1;  // the -1 at position total closes the last run
    } else {
        for (int64_t k = 0; k < nb_listed; ++k) {
            place_run(listed[k]);
            out[offset++] = -1;  // the run's closing -1
        }
    }
    std::fill(out + offset, out + entries, static_cast<pos_t>(-1));
    return dense;
}

template bool place_runs<int32_t>(feature*, int64_t, int64_t, position_list<int32_t>&);
template bool place_runs<int64_t>(feature*, int64_t, int64_t, position_list<int64_t>&);

}  // namespace index_passes

int occurrence_class(int64_t count)
{
    return std::bit_width(static_cast<uint64_t>(count) | 1) - 1;
}

// The build is a counting sort: a first pass counts the keycodes of the
// windows, the offsets of the runs follow from the counts, and a second pass
// computes the keycodes again and writes every position at its run's cursor
// (keycode_count, counts turned into cursors). No pass follows a chain of positions through memory, and
// none keeps a keycode per window of the sequence.
template <class pos_t>
void CreateKeyList(const uint8_t* S, int64_t L, int64_t seed, position_list<pos_t>& listcompress, feature* f,
                   int64_t ranges)
{
    if (ranges > 1) {
        build_in_ranges(S, L, seed, listcompress, f, ranges);
        return;
    }
    const int64_t N = int64_t{1} << rp.gp_weight[seed];
    prepare_key_tables(f, seed, N);
    f->keycode_first_list_nb[seed] = 0;
    auto b = std::make_unique<window_blocks>();
    int64_t total = count_keycodes(f, seed, blocks_of(*b, seed, S, L));
    total = trim_overrepresented(f, seed, N, total);
    const bool dense = place_runs<pos_t>(f, seed, total, listcompress);
    place_positions<pos_t>(f, seed, dense, *b, 0, b->windows, 0, f->keycode_count[seed], listcompress);
    release_counts(f, seed);
}

// Each record is counted and trimmed on its own, as if it were indexed alone;
// the group's counts and positions then leave out, record by record, the
// keycodes that its own trimming removed, and are not trimmed again.
template <class pos_t>
void CreateGroupKeyList(const record_group& g, int64_t seed, position_list<pos_t>& listcompress, feature* f)
{
    const int64_t N = int64_t{1} << rp.gp_weight[seed];
    const size_t nb = g.records.size();
    auto b = std::make_unique<window_blocks>();
    std::vector<std::vector<int32_t>> trimmed(nb);
    for (size_t k = 0; k < nb; ++k) {
        const feature* r = g.records[k];
        // A record of fewer windows than keycode_list_max is counted on its
        // listed keycodes alone, too few to pass the trim threshold: counting
        // it would trim nothing.
        if (r->seq_len < keycode_list_max && static_cast<double>(r->seq_len) <= trim_threshold(N))
            continue;
        prepare_key_tables(f, seed, N);
        f->keycode_first_list_nb[seed] = 0;
        const int64_t counted = count_keycodes(f, seed, blocks_of(*b, seed, r->seq, r->seq_len));
        trim_overrepresented(f, seed, N, counted, &trimmed[k]);
    }
    prepare_key_tables(f, seed, N);
    f->keycode_first_list_nb[seed] = 0;
    std::vector<bool> dropped(static_cast<size_t>(N), false);
    b->dropped = &dropped;
    // Record k's windows, its trimmed keycodes dropped.
    auto each_record = [&](auto visit) {
        for (size_t k = 0; k < nb; ++k) {
            for (const int32_t key : trimmed[k])
                dropped[static_cast<size_t>(key)] = true;
            visit(k, blocks_of(*b, seed, g.records[k]->seq, g.records[k]->seq_len));
            for (const int32_t key : trimmed[k])
                dropped[static_cast<size_t>(key)] = false;
        }
    };
    int64_t total = 0;
    each_record([&](size_t, window_blocks& w) { total += count_keycodes(f, seed, w); });
    const bool dense = place_runs<pos_t>(f, seed, total, listcompress);
    each_record([&](size_t k, window_blocks& w) {
        place_positions<pos_t>(f, seed, dense, w, 0, w.windows, g.start[k], f->keycode_count[seed], listcompress);
    });
    release_counts(f, seed);
}

template void CreateKeyList<int32_t>(const uint8_t*, int64_t, int64_t, position_list<int32_t>&, feature*, int64_t);
template void CreateKeyList<int64_t>(const uint8_t*, int64_t, int64_t, position_list<int64_t>&, feature*, int64_t);
template void CreateGroupKeyList<int32_t>(const record_group&, int64_t, position_list<int32_t>&, feature*);
template void CreateGroupKeyList<int64_t>(const record_group&, int64_t, position_list<int64_t>&, feature*);
