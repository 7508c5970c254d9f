#include "postprocess/low_complexity_filter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "alignment/stats_pass.h"
#include "common/directtable.h"
#include "common/messages.h"
#include "driver/run_parameters.h"
#include "search/chain_batch.h"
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

namespace {

// Alignments per thread below which a thread costs more than it saves.
constexpr size_t min_alignments_per_thread = 256;
constexpr int64_t max_filter_threads = 16;

// One thread's share of the filter: its own statistics tables (a scratch
// feature record), the alignments [from, to) and their verdicts.
struct filter_part {
    feature scratch;
    const std::vector<MA*>* list = nullptr;
    std::vector<char>* rejected = nullptr;
    size_t from = 0, to = 0;
    const uint8_t* seq1 = nullptr;
    const uint8_t* data2 = nullptr;
    const int64_t* chunkstart2 = nullptr;
    pthread_t thread{};
    bool started = false;
};

void judge(feature* f, const std::vector<MA*>& list, std::vector<char>& rejected, size_t from, size_t to,
           const uint8_t* seq1, const uint8_t* data2, const int64_t* chunkstart2)
{
    for (size_t k = from; k < to; ++k)
        rejected[k] = FilterMA(f, list[k], seq1, data2 + chunkstart2[list[k]->chunk2]);
}

void* filter_part_main(void* arg)
{
    auto* part = static_cast<filter_part*>(arg);
    judge(&part->scratch, *part->list, *part->rejected, part->from, part->to, part->seq1, part->data2,
          part->chunkstart2);
    return nullptr;
}

// The verdicts of every alignment; with processors to spare (the chain threads
// of the search have ended by now), shared among threads in consecutive ranges.
void judge_all(feature* f, const std::vector<MA*>& list, std::vector<char>& rejected, const uint8_t* seq1,
               const uint8_t* data2, const int64_t* chunkstart2)
{
    const int64_t threads = std::min<int64_t>(
        {ChainWorkers(), max_filter_threads, static_cast<int64_t>(list.size() / min_alignments_per_thread)});
    if (threads <= 1) {
        judge(f, list, rejected, 0, list.size(), seq1, data2, chunkstart2);
        return;
    }
    std::unique_ptr<filter_part[]> parts(new (std::nothrow) filter_part[threads - 1]);
    if (parts == nullptr)
        allocation_failed("filter", "FilterMAList");
    const size_t per_part = (list.size() + threads - 1) / threads;
    for (int64_t k = 1; k < threads; ++k) {
        filter_part& part = parts[k - 1];
        part.scratch.min_score.store(f->min_score.load(std::memory_order_relaxed), std::memory_order_relaxed);
        part.scratch.tri_joint = int_directtable(64, 64, 0);
        part.list = &list;
        part.rejected = &rejected;
        part.from = std::min(list.size(), static_cast<size_t>(k) * per_part);
        part.to = std::min(list.size(), part.from + per_part);
        part.seq1 = seq1, part.data2 = data2, part.chunkstart2 = chunkstart2;
        // Without a thread the range is judged here, after the first one.
        part.started = pthread_create(&part.thread, nullptr, filter_part_main, &part) == 0;
    }
    judge(f, list, rejected, 0, std::min(list.size(), per_part), seq1, data2, chunkstart2);
    for (int64_t k = 1; k < threads; ++k) {
        filter_part& part = parts[k - 1];
        if (part.started)
            pthread_join(part.thread, nullptr);
        else
            filter_part_main(&part);
        free_directtable(part.scratch.tri_joint);
        part.scratch.tri_joint = nullptr;
    }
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
