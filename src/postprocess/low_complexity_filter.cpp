#include "postprocess/low_complexity_filter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "alignment/stats_pass.h"
#include "common/directtable.h"
#include "common/messages.h"
#include "common/parallel_parts.h"
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "search/chain_batch.h"
#include "search/tuple_pool.h"

namespace {

constexpr double ln2 = 0.6931471805599453;
// Counts up to this one have their entropy term kept once computed: in a
// short alignment most trinucleotides are seen once or twice.
constexpr int64_t kept_terms = 16;

}  // namespace

double trinuc_entropy(const int64_t counts[64])
{
    int64_t n = 0;
    for (int k = 0; k < 64; k++)
        n += counts[k];
    if (n == 0)
        return 0.0;
    // Equal counts give equal terms: the sum is the one computed term by term.
    double term[kept_terms + 1];
    uint32_t known = 0;
    double h = 0.0;
    for (int k = 0; k < 64; k++) {
        const int64_t c = counts[k];
        if (c == 0)
            continue;
        if (c <= kept_terms && (known >> c & 1) != 0) {
            h -= term[c];
            continue;
        }
        const double p = static_cast<double>(c) / static_cast<double>(n);
        const double t = p * std::log(p);
        if (c <= kept_terms) {
            term[c] = t;
            known |= uint32_t{1} << c;
        }
        h -= t;
    }
    return h / ln2;
}

double trinuc_mutual_info(const int64_t* const* joint)
{
    const int64_t* marks = joint[tri_joint_marks];
    int64_t total = 0;
    for (int r = 0; r < 64; r++)
        for (uint64_t m = static_cast<uint64_t>(marks[r]); m != 0; m &= m - 1)
            total += joint[r][std::countr_zero(m)];
    if (total == 0)
        return 0.0;
    // In the order of a walk over the whole table: the cells left unmarked are
    // zero and add nothing.
    // The diagonal's terms kept by count, as the entropy's.
    double term[kept_terms + 1];
    uint32_t known = 0;
    double sum = 0.0;
    for (int r = 0; r < 64; r++) {
        for (uint64_t m = static_cast<uint64_t>(marks[r]); m != 0; m &= m - 1) {
            const int c = std::countr_zero(m);
            const int64_t n = joint[r][c];
            if (n == 0)
                continue;
            if (r == c && n <= kept_terms && (known >> n & 1) != 0) {
                sum += term[n];
                continue;
            }
            const double p = r == c ? static_cast<double>(n) / static_cast<double>(total) : rp.trinuc_pair_prob[r][c];
            // A pair the background never saw (a trinucleotide spanning a
            // gap) adds nothing rather than 0 * ln 0.
            if (p > 0.0) {
                const double t = p * std::log(p);
                if (r == c && n <= kept_terms) {
                    term[n] = t;
                    known |= uint32_t{1} << n;
                }
                sum += t;
            }
        }
    }
    return sum / ln2;
}

bool FilterMA(feature* f, MA* ma, const uint8_t* seq1, const uint8_t* seq2)
{
    if (f->min_score.load(std::memory_order_relaxed) >= ma->score)
        return true;
    reset_alignment_stats(ma, f);
    alignment_SG_stats_MA(seq1, seq2, ma, f);
    const double hmin = std::min({trinuc_entropy(f->tri_counts_match), trinuc_entropy(f->tri_counts1),
                                  trinuc_entropy(f->tri_counts2)});
    if (static_cast<double>(ma->entropy) > hmin)
        ma->entropy = static_cast<float>(hmin);
    ma->mutual_info = static_cast<float>(trinuc_mutual_info(f->tri_joint));
    return rp.gp_entropy > static_cast<double>(ma->entropy);
}

namespace {

// Alignments per thread below which a thread costs more than it saves.
constexpr size_t min_alignments_per_thread = 256;
constexpr int64_t max_filter_threads = 16;

// One thread's share of the filter: the alignments [from, to) and the record
// whose statistics tables it uses (the feature's own for the first share, a
// scratch record for the others).
struct filter_part {
    feature* tables;
    size_t from, to;
};

// The verdicts of every alignment; with processors to spare (the chain threads
// of the search have ended by now), shared among threads in consecutive ranges.
void judge_all(feature* f, const std::vector<MA*>& list, std::vector<char>& rejected, const uint8_t* seq1,
               const uint8_t* data2, const int64_t* chunkstart2)
{
    const auto judge = [&](filter_part& part) {
        for (size_t k = part.from; k < part.to; ++k)
            rejected[k] = FilterMA(part.tables, list[k], seq1, data2 + chunkstart2[list[k]->chunk2]);
    };
    const int64_t threads = std::max<int64_t>(
        1, std::min<int64_t>({ChainWorkers(), max_filter_threads,
                              static_cast<int64_t>(list.size() / min_alignments_per_thread)}));
    std::unique_ptr<feature[]> scratch(new (std::nothrow) feature[threads - 1]);
    if (scratch == nullptr)
        allocation_failed("filter", "FilterMAList");
    filter_part parts[max_filter_threads];
    const size_t per_part = (list.size() + threads - 1) / threads;
    for (int64_t k = 0; k < threads; ++k) {
        feature* tables = f;
        if (k > 0) {
            tables = &scratch[k - 1];
            tables->min_score.store(f->min_score.load(std::memory_order_relaxed), std::memory_order_relaxed);
            tables->tri_joint = int_directtable(tri_joint_rows, 64, 0);
        }
        const size_t from = std::min(list.size(), static_cast<size_t>(k) * per_part);
        parts[k] = {tables, from, std::min(list.size(), from + per_part)};
    }
    add_ticks(f->time_postpro, run_parts(parts, threads, judge, [&](filter_part& part) {
                  if (part.tables != f)
                      free_directtable(part.tables->tri_joint);
              }));
}

}  // namespace

void FilterMAList(feature* f, const uint8_t* seq1, const uint8_t* data2, const int64_t* chunkstart2)
{
    std::vector<MA*> list;
    for (MA* ma = f->ma_first; ma != nullptr; ma = ma->next)
        list.push_back(ma);
    std::vector<char> rejected(list.size(), 0);
    judge_all(f, list, rejected, seq1, data2, chunkstart2);

    // The kept alignments in their order; the others freed in theirs.
    MA* head = nullptr;
    MA* last = nullptr;
    for (size_t k = 0; k < list.size(); ++k) {
        MA* ma = list[k];
        if (rejected[k]) {
            ReleaseMA(f, ma);
            continue;
        }
        if (last == nullptr)
            head = ma;
        else
            last->next = ma;
        last = ma;
    }
    if (last != nullptr)
        last->next = nullptr;
    f->ma_first = head;
    f->ma_last = last;
}
