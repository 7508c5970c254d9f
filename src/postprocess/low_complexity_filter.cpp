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
#include "common/run_parameters.h"
#include "common/thread_clock.h"
#include "postprocess/stats_parts.h"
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

void FilterMAList(feature* f, const uint8_t* seq1, const uint8_t* data2, const int64_t* chunkstart2)
{
    std::vector<MA*> list;
    for (MA* ma = f->ma_first; ma != nullptr; ma = ma->next)
        list.push_back(ma);
    std::vector<char> rejected(list.size(), 0);
    each_alignment_in_parts(f, list, [&](feature* tables, size_t k) {
        rejected[k] = FilterMA(tables, list[k], seq1, data2 + chunkstart2[list[k]->chunk2]);
    });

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
