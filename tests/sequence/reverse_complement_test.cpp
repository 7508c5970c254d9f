/*
 * Runs small cases through the reverse complement of chunked data and through the split of a fixed
 * number of dots over chunks. The first test joins the chunks, codes them and turns the result
 * back into letters to compare. The second depends on a global strand setting, which it saves,
 * sets for each case and restores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "sequence/letter_code.h"
#include "sequence/reverse_complement.h"

#include "test_sequences.h"

namespace {

std::string letters_of(const std::vector<uint8_t>& codes)
{
    std::string letters;
    for (uint8_t c : codes)
        letters += alphabet[c];
    return letters;
}

TEST(CreateDataReverseComplement, ChunkWise)
{
    struct case_ {
        std::vector<std::string> chunks;
        std::string expected;  // the chunks back to back
    };
    // Each chunk is reversed within its own place and the chunk order stays: AAC, GT gives GTT
    // then AC, whereas reversing the whole would give ACGTT.
    const std::vector<case_> cases = {
        {{"ACGTN"}, "NACGT"},
        {{"acgtu"}, "aacgt"},
        {{"RYKM"}, "KMRY"},
        {{"WS"}, "SW"},
        {{"VHDB"}, "VHDB"},
        {{"vhDBu"}, "aVHdb"},
        {{"AAC", "GT"}, "GTTAC"},
        {{"A", "c", "GGT"}, "TgACC"},
    };
    for (const case_& c : cases) {
        std::string forward;
        std::vector<int64_t> sizes, starts;
        for (const std::string& chunk : c.chunks) {
            // Taken before the append, so it is this chunk's offset: A, c, GGT start at 0, 1 and
            // 2.
            starts.push_back(static_cast<int64_t>(forward.size()));
            sizes.push_back(static_cast<int64_t>(chunk.size()));
            forward += chunk;
        }
        SCOPED_TRACE(forward);
        const std::vector<uint8_t> data = letter_codes(forward);
        std::vector<uint8_t> data_rev;
        EXPECT_EQ(CreateDataReverseComplement(data.data(), static_cast<int64_t>(data.size()),
                                              static_cast<int64_t>(sizes.size()), sizes.data(),
                                              starts.data(), data_rev),
                  0);
        EXPECT_EQ(letters_of(data_rev), c.expected);
    }
}

TEST(ComputeDotsTable, Budget)
{
    struct case_ {
        int64_t strands;
        std::vector<int64_t> sizes;
        std::vector<int64_t> dots;
    };
    // The dots add up to 40 for two strands and to 80 for 0 or 1, unless there are no bases. The
    // rows fit a running share rounded up: for sizes 1, 1, 1 and 80 dots, 26.7, 53.3 and 80 become
    // 27, 54 and 80, hence 27, 27 and 26.
    const std::vector<case_> cases = {
        {2, {10, 20, 10}, {10, 20, 10}},
        {1, {10, 20, 10}, {20, 40, 20}},
        {0, {10, 20, 10}, {20, 40, 20}},
        {1, {1, 1, 1}, {27, 27, 26}},
        {2, {1, 1, 1}, {14, 13, 13}},
        {1, {1000000000000, 1}, {80, 0}},
        {2, {1, 1000000000000}, {1, 39}},
        {1, {0, 5, 0}, {0, 80, 0}},
        {1, {0, 0}, {0, 0}},
        {1, {}, {}},
    };
    const int64_t saved = rp.gp_strands;
    for (const case_& c : cases) {
        rp.gp_strands = c.strands;
        EXPECT_EQ(ComputeDotsTable(static_cast<int64_t>(c.sizes.size()), c.sizes.data()), c.dots)
            << "strands " << c.strands << ", " << c.sizes.size() << " chunks";
    }
    rp.gp_strands = saved;
}

}  // namespace
