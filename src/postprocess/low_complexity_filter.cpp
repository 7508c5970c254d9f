#include "postprocess/low_complexity_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "alignment/stats_pass.h"
#include "driver/run_parameters.h"
#include "search/tuple_pool.h"

namespace {

constexpr double ln2 = 0.6931471805599453;

}  // namespace

double trinuc_entropy(const int64_t counts[64])
{
    int64_t n = 0;
    for (int k = 0; k < 64; k++)
        n += counts[k];
    if (n == 0)
        return 0.0;
    double h = 0.0;
    for (int k = 0; k < 64; k++) {
        if (counts[k] == 0)
            continue;
        const double p = static_cast<double>(counts[k]) / static_cast<double>(n);
        h -= p * std::log(p);
    }
    return h / ln2;
}

double trinuc_mutual_info(const int64_t* const* joint)
{
    int64_t total = 0;
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++)
            total += joint[r][c];
    if (total == 0)
        return 0.0;
    double sum = 0.0;
    for (int r = 0; r < 64; r++) {
        for (int c = 0; c < 64; c++) {
            if (joint[r][c] == 0)
                continue;
            const double p = r == c ? static_cast<double>(joint[r][c]) / static_cast<double>(total)
                                    : rp.trinuc_pair_prob[r][c];
            // A pair the background never saw (a trinucleotide spanning a
            // gap) adds nothing rather than 0 * ln 0.
            if (p > 0.0)
                sum += p * std::log(p);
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
    const auto rejected = [&](MA* ma) { return FilterMA(f, ma, seq1, data2 + chunkstart2[ma->chunk2]); };
    MA* head = f->ma_first;
    while (head != nullptr && rejected(head)) {
        MA* next = head->next;
        ReleaseMA(f, head);
        head = next;
    }
    f->ma_first = head;
    if (head == nullptr) {
        f->ma_last = nullptr;
        return;
    }
    MA* last = head;
    for (MA* ma = head->next; ma != nullptr;) {
        MA* next = ma->next;
        if (rejected(ma)) {
            ReleaseMA(f, ma);
        } else {
            last->next = ma;
            last = ma;
        }
        ma = next;
    }
    last->next = nullptr;
    f->ma_last = last;
}
