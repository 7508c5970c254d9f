#include "driver/run_driver.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "alignment/alignment_score.h"
#include "alignment/output.h"
#include "common/cpu_features.h"
#include "common/messages.h"
#include "common/output_file.h"
#include "common/run_parameters.h"
#include "common/thread_pool.h"
#include "common/thread_start.h"
#include "driver/command_line.h"
#include "driver/detection_calibration.h"
#include "driver/memory_budget.h"
#include "driver/record_groups.h"
#include "driver/run_report.h"
#include "driver/scoring_matrix.h"
#include "postprocess/final_scores.h"
#include "postprocess/grouping.h"
#include "postprocess/low_complexity_filter.h"
#include "postprocess/merge_lists.h"
#include "postprocess/sort_lists.h"
#include "search/chain_batch.h"
#include "search/chain_thread.h"
#include "search/scan_ranges.h"
#include "search/delta_shift.h"
#include "search/scan.h"
#include "search/tuple_pool.h"
#include "seeds/feature.h"
#include "seeds/seed_patterns.h"
#include "sequence/byte_source.h"
#include "sequence/fasta_reader.h"
#include "sequence/letter_code.h"
#include "sequence/reverse_complement.h"
#include "statistics/gapped_statistics.h"
#include "statistics/hit_statistics.h"
#include "statistics/karlin_altschul.h"

namespace {

dna_file file_store[2];
bool lambda_K_given = false;
double trinuc_pair_store[64][64];

// The six progress messages of a strand worker, shown only for a selected chunk.
constexpr const char* progress_texts[6] = {
    " filtering   ...  ", "finished\n", "\n\n grouping   ....  ",
    "finished\n",        " sorting   .....  ", "finished\n",
};
pthread_mutex_t progress_mutex[6] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                     PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                     PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};
uint32_t progress_arrivals[6];

// How the search's threads are laid out (see plan_threads).
struct thread_plan {
    int64_t chunk_workers = 4;
    bool strands_side_by_side = true;
};
thread_plan plan;

// With both strands the second arrival writes, so each text appears once.
void progress_message(int k)
{
    if (rp.gp_selected_chunk == 0 || rp.gp_quiet)
        return;
    pthread_mutex_lock(&progress_mutex[k]);
    progress_arrivals[k]++;
    if (static_cast<uint32_t>(rp.gp_strands) <= progress_arrivals[k]) {
        fputs(progress_texts[k], stderr);
        fflush(nullptr);
    }
    pthread_mutex_unlock(&progress_mutex[k]);
}

// Filtering, grouping, rescoring and sorting of a chunk's alignments on one
// strand (f is the strand's feature or, in a group, the chunk's record).
void postprocess(feature* f, const dna_file& second)
{
    if (f->ma_first != nullptr)
        FilterMAList(f, f->seq, second.data.data(), second.chunkstart.data());
    progress_message(1);
    progress_message(2);
    if (f->ma_first != nullptr)
        regroup_feature(f);
    if (f->ma_first != nullptr)
        RescoreMAList(f);
    progress_message(3);
    progress_message(4);
    if (f->ma_first != nullptr)
        Sort_feature_MAList(f);
    progress_message(5);
}

void* StrandWorker(void* arg)
{
    auto* f = static_cast<feature*>(arg);
    const dna_file& first = *rp.gv_first;
    const dna_file& second = *rp.gv_second;
    if (rp.gv_nb_files == 2 || first.nbchunks >= 2) {
        Assemble(f->seq, f->seq_len, second, f);
    } else if (!f->reverse) {
        ScanSelf(f->seq, f->seq_len, f);
    } else {
        ScanSelfReverse(f->seq, first.data.data() + first.chunkstart[f->index_chunk], f->seq_len, f);
    }
    progress_message(0);
    if (f->group == nullptr)
        postprocess(f, second);
    else
        for (int64_t k = 0; k < group_records(f); ++k) {
            feature* r = lend_record(f, k);
            postprocess(r, second);
            take_record_back(f, r);
        }
    charge_time(f, f->time_postpro);
    return nullptr;
}

void start_thread(pthread_t* thread, void* (*body)(void*), void* arg)
{
    if (const int error = start_thread_with_stack(thread, body, arg); error != 0)
        thread_creation_failed(error);
}

void* ChunkWorker(void* arg)
{
    const auto w = reinterpret_cast<intptr_t>(arg);
    const dna_file& first = *rp.gv_first;
    feature* forward = rp.gv_features[2 * w];
    feature* reverse = rp.gv_features[2 * w + 1];
    const bool run_forward = rp.gp_strands != 1;
    const bool run_reverse = rp.gp_strands != 0;
    const int forward_slot = static_cast<int>(2 * w);
    const int reverse_slot = forward_slot + 1;

    // The reverse strand runs on a thread of its own beside the forward one,
    // or after it when the thread cap or the memory budget leaves no room.
    const bool beside_planned = run_forward && run_reverse && plan.strands_side_by_side;
    group_memory memory;
    bool refused = false;
    auto admit = [&](int64_t from, int64_t to) {
        const bool admitted = admit_group(w, group_length(from, to), to - from >= 2, beside_planned, memory);
        refused = refused || !admitted;
        return admitted;
    };
    // Refused before its first group, a worker leaves the groups to the
    // others, whose pools are grown already; after, it waits for memory.
    bool searched = false;
    int64_t c = 0, end = 0;
    for (;;) {
        refused = false;
        if (!TakeChunkGroup(c, end, admit)) {
            if (refused && !searched)
                leave_groups();
            if (!refused || !searched)
                break;
            wait_for_release(memory);
            continue;
        }
        searched = true;
        // Every chunk of a group has the thresholds of the same m.
        const int64_t len = first.chunksize[c];
        const int64_t start = first.chunkstart[c];
        const int64_t t1 = chain_threshold(c);
        const int64_t t2 = score_for_evalue(search_letters_first(c), rp.gv_second->size, rp.gp_K, rp.gp_lambda,
                                            rp.gp_evalue);
        const bool grouped = end - c >= 2;
        const bool beside = memory.strands_beside;
        if (run_reverse) {
            if (grouped)
                prepare_group(reverse, reverse_slot, rp.data_rev.data(), 1, c, end, t1, t2);
            else
                prepare_feature(reverse, rp.data_rev.data() + start, len, 1, c, t1, t2);
            if (beside)
                start_thread(&reverse->thread, StrandWorker, reverse);
        }
        if (run_forward) {
            if (grouped)
                prepare_group(forward, forward_slot, first.data.data(), 0, c, end, t1, t2);
            else
                prepare_feature(forward, first.data.data() + start, len, 0, c, t1, t2);
            StrandWorker(forward);
        }
        if (beside)
            pthread_join(reverse->thread, nullptr);
        else if (run_reverse)
            StrandWorker(reverse);
        release_group(memory);

        if (!grouped) {
            list_MA merged = MergeSort_forward_reverse(run_forward ? forward : nullptr,
                                                       run_reverse ? reverse : nullptr);
            SortChunkList(merged);
            MergeSort_MALists(c, merged);
            continue;
        }
        for (int64_t k = 0; k < end - c; ++k) {
            list_MA merged = MergeSort_forward_reverse(run_forward ? group_record(forward_slot, k) : nullptr,
                                                       run_reverse ? group_record(reverse_slot, k) : nullptr);
            SortChunkList(merged);
            MergeSort_MALists(c + k, merged);
        }
        close_group(forward);
        close_group(reverse);
    }
    return nullptr;
}

void select_chunks()
{
    const dna_file& first = *rp.gv_first;
    if (rp.gp_selected_chunk > 0) {
        if (first.nbchunks < rp.gp_selected_chunk)
            fatal_message("* Error : \"selected fasta chunk does not exist in the first file, please check "
                          "your -S parameter\"");
        rp.gv_next_chunk = rp.gp_selected_chunk - 1;
        rp.gv_end_chunk = rp.gp_selected_chunk;
        return;
    }
    rp.gv_next_chunk = 0;
    rp.gv_end_chunk = first.nbchunks;
    if (first.nbchunks > 10) {
        write_warning("* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one "
                      "at a time : it can be slow !!\"");
        if (rp.gv_second->nbchunks < first.nbchunks)
            fputs("  reversing the order of the two files would help...\n", stderr);
    }
}

bool has_short_chunk(const dna_file& file)
{
    for (int64_t i = 0; i < file.nbchunks; i++)
        if (file.chunksize[i] < rp.gp_span_min)
            return true;
    return false;
}

void check_sizes()
{
    const dna_file& first = *rp.gv_first;
    if (first.nbchunks == 1) {
        if (first.chunksize[0] < rp.gp_span_min)
            fatal_message("* Error : \"first file is too small to be indexed with the current seed(s). Please "
                          "change the seed(s) with the \\'-p \\\"<seed pattern>\\\"\\' parameter\"");
    } else if (first.nbchunks >= 2 && rp.gp_selected_chunk > 0) {
        if (first.chunksize[rp.gp_selected_chunk - 1] < rp.gp_span_min)
            fatal_message("* Error : \"first file selected chunk is too small to be indexed with the current "
                          "seed(s). Please change the seed(s) with the \\'-p \\\"<seed pattern>\\\"\\' parameter\"");
    } else if (first.nbchunks >= 2) {
        if (has_short_chunk(first))
            write_warning("* Warning : \"first file contains small chunk(s) that is/(are) too small to be "
                          "indexed with the current seed(s) and will be ignored. Please change the seed(s) "
                          "with the \\'-p \\\"<seed pattern>\\\"\\' parameter\"");
    } else {
        fatal_message("* Error : \"first file is empty or incorrect fasta/multifasta file\"");
    }
    if (rp.gv_nb_files != 2)
        return;
    const dna_file& second = *rp.gv_second;
    if (second.nbchunks == 1) {
        if (second.chunksize[0] < rp.gp_span_min)
            fatal_message("* Error : \"second file is too small to be processed with the current seed(s). "
                          "Please change the seed(s) with the \\'-p \\\"<seed pattern>\\\"\\' parameter\"");
    } else if (second.nbchunks >= 2) {
        if (has_short_chunk(second))
            write_warning("* Warning : \"second file contains small chunk(s) that is/(are) too small to be "
                          "processed with the current seed(s) and will be ignored. Please change the seed(s) "
                          "with the \\'-p \\\"<seed pattern>\\\"\\' parameter\"");
    } else {
        fatal_message("* Error : \"second file is empty or incorrect fasta/multifasta file\"");
    }
}

// The same input named twice is read once (a pipe could not be read again):
// the second slot then shares the first record, or takes a copy when its
// first chunk is named after the file and the names differ.
void read_files()
{
    const char* name1 = rp.file_names[0].c_str();
    const char* name2 = rp.file_names[1].c_str();
    rp.gv_first = &file_store[0];
    reader_notes notes;
    CreateData(name1, file_store[0], &notes);
    if (rp.gv_nb_files != 2) {
        // A self-comparison: both slots describe the one file.
        rp.gv_second = rp.gv_first;
        return;
    }
    if (!SameInput(name1, name2)) {
        rp.gv_second = &file_store[1];
        CreateData(name2, file_store[1]);
        return;
    }
    RepeatWarnings(notes, name2);
    if (!notes.first_chunk_named_after_file || rp.file_names[0] == rp.file_names[1]) {
        rp.gv_second = rp.gv_first;
        return;
    }
    try {
        file_store[1] = file_store[0];
    } catch (const std::bad_alloc&) {
        allocation_failed("data", "CreateData");
    }
    file_store[1].filename = name2;
    file_store[1].chunkname[0] = name2;
    rp.gv_second = &file_store[1];
}

// lambda and K of E-values: the given ones with -L, else those of gapped
// alignments under the scoring in force and the inputs' composition.
void gapped_statistics()
{
    rp.gv_gapped_lambda = rp.gp_lambda;
    rp.gv_gapped_K = rp.gp_K;
    if (lambda_K_given)
        return;
    int64_t core[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            core[i][j] = rp.substitution_table[i][j];
    if (gapped_table_lookup(core, rp.base_freq[0], rp.base_freq[1], rp.gp_gap_open, rp.gp_gap_extend,
                            rp.gv_gapped_lambda, rp.gv_gapped_K))
        return;
    // The estimate's batches share every processor allowed; the search sets
    // the pool anew for its own layout.
    SetPoolWorkers(available_processors() - 1);
    const gapped_estimate e = estimate_gapped_parameters(core, rp.base_freq[0], rp.base_freq[1], rp.gp_gap_open,
                                                         rp.gp_gap_extend, rp.gp_lambda, available_processors());
    SetPoolWorkers(0);
    if (!e.ok) {
        write_warning("* Warning : \"gapped alignment statistics could not be estimated for these scores (random "
                      "alignments too long or too rare), so E-values use the ungapped lambda and K\"");
        return;
    }
    rp.gv_gapped_lambda = e.lambda;
    rp.gv_gapped_K = e.K;
}

void composition_statistics()
{
    rp.dots = ComputeDotsTable(rp.gv_first->nbchunks, rp.gv_first->chunksize.data());
    rp.trinuc_pair_prob = trinuc_pair_store;
    trinucleotide_pair_probabilities(*rp.gv_first, *rp.gv_second, rp.trinuc_pair_prob);
    composition_frequencies(*rp.gv_first, *rp.gv_second, rp.base_freq);
    pair_probabilities(rp.base_freq, rp.pair_prob);
    if (!rp.matrix_given && adjust_matrix_to_composition(rp.pair_prob, rp.substitution_table))
        write_warning("* Warning : \"substitution matrix was modified due to sequences composition bias\"");
    lambda_K_given = !(rp.gp_lambda < 0 && rp.gp_K < 0);
    if (rp.gp_lambda < 0 && rp.gp_K < 0) {
        rp.gp_lambda = compute_lambda(rp.pair_prob, rp.substitution_table);
        rp.gp_K = computeK(rp.pair_prob, rp.substitution_table, rp.gp_lambda);
    }
    gapped_statistics();
    detection_calibration(lambda_K_given);
}

// VESK_CHAIN_THREADS, or 0 when it is unset or empty; any other value than
// 1 to 16 ends the run (checked before the -o file is opened).
int64_t given_chain_threads()
{
    return environment_count("VESK_CHAIN_THREADS", "threads", 16);
}

// Every strand worker runs its scan beside the threads that turn its chains
// into alignments: the processors left over by the scans are shared among the
// latter. VESK_CHAIN_THREADS (1 to 16) sets their number per strand instead;
// the alignments found are the same whatever it is.
//
// Under a thread cap (-P) the layout shrinks until it fits: fewer chunk
// workers, then the two strands one after the other, then the chains turned
// by the strand worker itself. Each thread that starts others works too (the
// main thread is chunk worker 0, a chunk worker runs the forward strand), so
// the threads alive at once are those counted here.
void plan_threads(int64_t nb_groups)
{
    const int64_t strands = rp.gp_strands == 2 ? 2 : 1;
    const int64_t chunks = std::clamp<int64_t>(nb_groups, 1, 4);
    const int64_t cap = thread_cap() > 0 ? thread_cap() : INT64_MAX;
    plan.chunk_workers = std::clamp<int64_t>(cap / strands, 1, chunks);
    plan.strands_side_by_side = strands == 2 && cap >= 2;
    const int64_t scans = plan.chunk_workers * (plan.strands_side_by_side ? strands : 1);
    const bool chains_beside = cap / scans >= 2;
    int64_t workers = available_processors() / scans - 1;
    if (const int64_t given = given_chain_threads(); given != 0)
        workers = given;
    // A scan, its chain thread and the chain thread's helpers share cap / scans.
    workers = std::min(workers, chains_beside ? cap / scans - 1 : 1);
    SetChainWorkers(std::max<int64_t>(workers, 1));
    SetChainThreadBeside(chains_beside);
    // The threads that share the work split into parts (chain batches, index
    // builds, the filter, the output), started once for the run: the
    // processors the scans and their chain threads leave, within the cap.
    // Chunk workers end unevenly (records of unequal sizes): without a cap,
    // and unless the scans and chain threads already outnumber the
    // processors, the pool also keeps one chunk worker's share, so that the
    // parts of the records still searched take the processors of those done
    // (V. cholerae's two chromosomes on 8 processors: 0.91 times the wall
    // time; on 2, where 8 threads already share them, 1.13 times).
    const int64_t busy = scans * (chains_beside ? 2 : 1);
    const int64_t extra = plan.chunk_workers > 1 && thread_cap() == 0 && busy <= available_processors()
                              ? busy / plan.chunk_workers
                              : 0;
    SetPoolWorkers(std::max<int64_t>(std::min(available_processors(), cap) - busy, 0) + extra);
}

void parallel_search()
{
    plan_threads(FormChunkGroups());
    PlanMemoryBudget(plan.chunk_workers, plan.strands_side_by_side && rp.gp_strands == 2);
    for (auto& f : rp.gv_features) {
        f = InitFeature();
        f->pool = CreateTuplePool();
    }
    InitResultMerge(rp.gv_next_chunk, rp.gv_end_chunk);
    pthread_t workers[4];
    for (intptr_t w = 1; w < plan.chunk_workers; w++)
        start_thread(&workers[w], ChunkWorker, reinterpret_cast<void*>(w));
    ChunkWorker(nullptr);
    for (intptr_t w = 1; w < plan.chunk_workers; w++)
        pthread_join(workers[w], nullptr);
    for (feature* f : rp.gv_features)
        if (f != nullptr)
            StopChainThread(f);
}

}  // namespace

int RunVesk(int argc, char** argv)
{
    // Large blocks (indexes, tables, per-build counts) are mapped on their own
    // and unmapped when freed. Left to itself, the allocator raises this
    // threshold after every such free, and the next blocks of a lower size then
    // come from the heap, where they stay resident once freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    install_failure_handlers();
    InstallDefaultSeeds();
    AllocSubstitutionTable();
    BuildSubstitutionTable();

    ParseCommandLine(argc, argv);
    if (rp.gv_nb_files == 0)
        CommandLineError("No file found", " ... ", "give at least one file ...");
    given_chain_threads();
    GivenGroupRecords();
    GivenMemoryBudget();
    GivenScanRanges();
    set_thread_cap(rp.gp_threads);
    OpenOutputFile();
    if (rp.gp_lowercase)
        mask_lowercase_letters();

    rp.gp_mutation_rate = static_cast<double>(rp.gp_mutation) / 100.0;
    rp.gp_indel_rate = static_cast<double>(rp.gp_indel) / 100.0;
    rp.gp_alpha_rate = static_cast<double>(rp.gp_alpha) / 100.0;
    rp.rho = waiting_time_distrib_2(rp.gp_weight[0] / 2, 1.0 - rp.gp_mutation_rate, rp.gp_alpha_rate);
    rp.delta = drift_bound(rp.rho, rp.gp_indel_rate, rp.gp_alpha_rate);
    rp.rho_delta_window = rp.rho + rp.delta + 1;
    initialise_deltashift();

    read_files();
    select_chunks();
    check_sizes();
    composition_statistics();
    if (rp.gp_strands == 1 || rp.gp_strands == 2)
        CreateDataReverseComplement(rp.gv_first->data.data(), rp.gv_first->size, rp.gv_first->nbchunks,
                                    rp.gv_first->chunksize.data(), rp.gv_first->chunkstart.data(),
                                    rp.data_rev);

    rp.gv_time = static_cast<int64_t>(time(nullptr));
    parallel_search();
    // The search's threads have ended: sorting and output share every
    // processor allowed.
    SetPoolWorkers(available_processors() - 1);
    FinalSort_MAList();
    display_list_MA(rp.gv_result_first);
    // A full disk or a closed output must not pass for a complete result; the
    // -o file takes its name only now.
    if (!close_output_file(rp.gp_output != nullptr ? rp.gp_output : stdout))
        output_write_failed();
    rp.gp_output = nullptr;
    rp.gv_time = static_cast<int64_t>(time(nullptr)) - rp.gv_time;

    if (!rp.gp_quiet) {
        PrintRunHeader();
        PrintStatistics();
    }
    fflush(nullptr);
    return 0;
}
