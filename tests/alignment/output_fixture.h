// Shared by the output tests: a small sequence store put in place of the run's,
// the output captured in memory, and MAs built from their tuples.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "run_parameters_guard.h"
#include "sequence/letter_code.h"
#include "sequence/reverse_complement.h"
#include "test_sequences.h"

namespace output_test {

inline std::vector<uint8_t> codes_of(const std::string& letters)
{
    return letter_codes(letters);
}

// A dna_file of the given (name, letters) records.
inline dna_file make_file(const std::vector<std::pair<std::string, std::string>>& records)
{
    dna_file f;
    for (const auto& [name, letters] : records) {
        f.chunkname.push_back(name);
        f.chunkid.push_back(name.substr(0, name.find(' ')));
        f.chunkstart.push_back(f.size);
        f.chunksize.push_back(static_cast<int64_t>(letters.size()));
        for (uint8_t c : codes_of(letters))
            f.data.push_back(c);
        f.size += static_cast<int64_t>(letters.size());
        f.nbchunks++;
    }
    return f;
}

// Everything of rp that the output reads, set for one test and given back after it.
class store_test : public ::testing::Test {
protected:
    // Declared first: rp is given back after everything below is gone.
    run_parameters_guard guard;
    test_substitution_table table;
    dna_file first, second;

    void SetUp() override
    {
        // The default scores and band of a run.
        const int64_t defaults[4] = {5, -4, -3, -4};
        for (int k = 0; k < 4; k++)
            rp.gp_costs[k] = defaults[k];
        rp.gp_gap_open = -16;
        rp.gp_gap_extend = -4;
        rp.delta = 6;
        BuildSubstitutionTable();
        // K = 1 and lambda = ln 2 make the bit score equal to the score.
        rp.gp_K = rp.gv_gapped_K = 1.0;
        rp.gp_lambda = rp.gv_gapped_lambda = 0.6931471805599453;
        // One strand searched: the search space is the two files' letters.
        rp.gp_strands = 0;
        rp.gp_max_ungapped = 1000000;
        rp.gp_selected_chunk = 0;
        open_capture();
    }

    void TearDown() override { close_capture(); }

    // Puts the two files in place, with the reverse complement of the first.
    void use_files(dna_file a, dna_file b)
    {
        first = std::move(a);
        second = std::move(b);
        rp.gv_first = &first;
        rp.gv_second = &second;
        CreateDataReverseComplement(first.data.data(), first.size, first.nbchunks, first.chunksize.data(),
                                    first.chunkstart.data(), rp.data_rev);
    }

    // Everything written to rp.gp_output since the last call.
    std::string output()
    {
        fflush(capture);
        std::string text(buffer, length);
        close_capture();
        open_capture();
        return text;
    }

    // A tuple covering [pos1, pos1 + size) and [pos2, pos2 + size).
    tuple* make_tuple(int64_t pos1, int64_t pos2, int64_t size)
    {
        tuples.push_back(std::make_unique<tuple>());
        tuple* t = tuples.back().get();
        t->end2 = pos2 + size;
        t->diag = pos2 - pos1;
        t->size = size;
        return t;
    }

    // An MA over `parts` (pos1, pos2, size) chained in order, from the start
    // of the first to the end of the last.
    MA* make_ma(const std::vector<std::array<int64_t, 3>>& parts, int64_t chunk1 = 0, int64_t chunk2 = 0,
                bool reverse = false)
    {
        mas.push_back(std::make_unique<MA>());
        MA* ma = mas.back().get();
        tuple** link = &ma->tuples;
        for (const auto& [p1, p2, size] : parts) {
            *link = make_tuple(p1, p2, size);
            link = &(*link)->next;
        }
        ma->start1 = parts.front()[0];
        ma->start2 = parts.front()[1];
        ma->end1 = parts.back()[0] + parts.back()[2];
        ma->end2 = parts.back()[1] + parts.back()[2];
        ma->chunk1 = chunk1;
        ma->chunk2 = chunk2;
        ma->reverse = reverse ? 1 : 0;
        return ma;
    }

    // Links `list` through next, in order; returns its head.
    static MA* link_list(const std::vector<MA*>& list)
    {
        for (size_t i = 0; i + 1 < list.size(); i++)
            list[i]->next = list[i + 1];
        if (!list.empty())
            list.back()->next = nullptr;
        return list.empty() ? nullptr : list.front();
    }

private:
    FILE* capture = nullptr;
    char* buffer = nullptr;
    size_t length = 0;
    std::vector<std::unique_ptr<tuple>> tuples;
    std::vector<std::unique_ptr<MA>> mas;

    void open_capture()
    {
        capture = open_memstream(&buffer, &length);
        rp.gp_output = capture;
    }

    void close_capture()
    {
        if (capture != nullptr)
            fclose(capture);
        free(buffer);
        capture = nullptr;
        buffer = nullptr;
        length = 0;
    }
};

}  // namespace output_test
