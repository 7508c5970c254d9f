/*
 * Fills each chunk's range with its complemented letters in reverse order, and splits a fixed
 * number of progress dots over the chunks by size. The two functions share only the chunk sizes
 * they are given.
 */
#include "sequence/reverse_complement.h"

#include "common/checked_alloc.h"
#include "common/run_parameters.h"
#include "sequence/letter_code.h"

int CreateDataReverseComplement(const uint8_t* data, int64_t size, int64_t nbchunks,
                                const int64_t* chunksize, const int64_t* chunkstart,
                                std::vector<uint8_t>& data_rev)
{
    checked_assign<uint8_t>(data_rev, static_cast<size_t>(size), 0, "data_rev",
                            "CreateDataReverseComplement");
    for (int64_t i = 0; i < nbchunks; ++i) {
        const int64_t length = chunksize[i];
        if (length <= 0)
            continue;
        const uint8_t* forward = data + chunkstart[i];
        // Writing starts at the chunk's last position and moves down: with start 10 and length 4,
        // letter 10 lands at 13 and letter 13 at 10.
        uint8_t* reverse = data_rev.data() + chunkstart[i] + length - 1;
        for (int64_t k = 0; k < length; ++k)
            reverse[-k] = complement_code[forward[k]];
    }
    return 0;
}

std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize)
{
    std::vector<int64_t> dots;
    checked_assign<int64_t>(dots, static_cast<size_t>(nbchunks), 0, "dots", "ComputeDotsTable");
    const int64_t budget = rp.gp_strands == 2 ? 40 : 80;
    int64_t total = 0;
    for (int64_t j = 0; j < nbchunks; ++j)
        total += chunksize[j];

    // After chunk j the run has drawn ceil(budget * D / total) dots, D the sizes so far.
    int64_t done = 0;
    int64_t dotted = 0;
    for (int64_t j = 0; j < nbchunks; ++j) {
        done += chunksize[j];
        // Comparing products avoids rounding. With sizes 1 and 3 and a budget of 40, the chunks
        // get 10 and 30 dots; a total of 0 never enters the loop.
        while (total * dotted < budget * done) {
            ++dotted;
            ++dots[j];
        }
    }
    return dots;
}
