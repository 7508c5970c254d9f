#include "seeds/keycode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "driver/command_line.h"
#include "seeds/seed_patterns.h"
#include "sequence/letter_code.h"

#include "test_sequences.h"

namespace {

// Installs a seed set, keeping the end-symbol warnings out of the test output.
void use_seeds(const char* value)
{
    testing::internal::CaptureStderr();
    ParseSeedOption("-p", value, CommandLineError);
    testing::internal::GetCapturedStderr();
}

// Keycode of seed 0 on the whole window `letters`.
int64_t keycode_of(const std::string& letters)
{
    const std::vector<uint8_t> codes = letter_codes(letters);
    return ComputeKeycode(0, codes.data(), 0);
}

class Keycode : public testing::Test {
protected:
    void SetUp() override { memcpy(saved_mask, masked_letter, sizeof saved_mask); }
    void TearDown() override
    {
        memcpy(masked_letter, saved_mask, sizeof saved_mask);
        InstallDefaultSeeds();
    }
    uint8_t saved_mask[32];
};

struct keycode_case {
    const char* seed;
    const char* window;
    int64_t keycode;
};

TEST_F(Keycode, WindowsOfOneSeed)
{
    const keycode_case cases[] = {
        // '@' keeps the low bit: C and T read alike, as do A and G.
        {"#@", "CT", 3}, {"#@", "TC", 7}, {"#@", "CC", 3}, {"#@", "GA", 4}, {"#@", "AG", 0},
        {"##", "GT", 11}, {"NN", "TG", 14}, {"1X", "TT", 7},
        // Every position is tested for an unmasked base, jokers included.
        {"#-#", "ACG", 2}, {"#-#", "ANG", no_keycode}, {"#n#", "ARG", no_keycode}, {"#-#", "NCG", no_keycode},
        {"#@", "CY", no_keycode},
        // U reads as T; lower case is a base like any other without -l.
        {"##", "UA", 12}, {"##", "ua", 12}, {"##", "cg", 6},
        // Class symbols refuse the bases outside their class and append one bit.
        {"#R", "AA", 0}, {"#R", "AG", 1}, {"#R", "AC", no_keycode}, {"#R", "AT", no_keycode},
        {"#Y", "AC", 0}, {"#Y", "AT", 1}, {"#Y", "AA", no_keycode}, {"#Y", "AG", no_keycode},
        {"#S", "AC", 1}, {"#S", "AG", 0}, {"#S", "AA", no_keycode}, {"#S", "AT", no_keycode},
        {"#W", "AA", 0}, {"#W", "AT", 1}, {"#W", "AC", no_keycode}, {"#W", "AG", no_keycode},
        {"#M", "AA", 0}, {"#M", "AC", 1}, {"#M", "AG", no_keycode}, {"#M", "AT", no_keycode},
        {"#K", "AG", 0}, {"#K", "AT", 1}, {"#K", "AA", no_keycode}, {"#K", "AC", no_keycode},
        // Fixed letters and lower-case classes append nothing but must fit.
        {"#A", "CA", 1}, {"#a", "Ca", 1}, {"#A", "CC", no_keycode}, {"C#", "CG", 2}, {"g#", "GT", 3},
        {"T#", "GT", no_keycode}, {"#r", "TG", 3}, {"#r", "TC", no_keycode}, {"#y", "TT", 3},
        {"#y", "TA", no_keycode}, {"#s", "AG", 0}, {"#s", "AT", no_keycode}, {"#w", "AT", 0},
        {"#w", "AG", no_keycode}, {"#m", "AC", 0}, {"#m", "AT", no_keycode}, {"#k", "AG", 0},
        {"#k", "AC", no_keycode},
        // R and Y at the head, then nine 2-bit N positions (the lower-case n are jokers).
        {"RYNNNNNnnnNNNN", "ACAAAAAAAAAAAA", 0},
        {"RYNNNNNnnnNNNN", "GTAAAAAAAAAAAA", 3 << 18},
        {"RYNNNNNnnnNNNN", "ATCCCCCGGGTTTT", (1 << 18) | (0b0101010101 << 8) | 0xFF},
        {"RYNNNNNnnnNNNN", "CCAAAAAAAAAAAA", no_keycode},
        {"RYNNNNNnnnNNNN", "AAAAAAAAAAAAAA", no_keycode},
        {"RYNNNNNnnnNNNN", "ACAAAAANAAAAAA", no_keycode},
    };
    for (const keycode_case& c : cases) {
        SCOPED_TRACE(std::string(c.seed) + " on " + c.window);
        use_seeds(c.seed);
        EXPECT_EQ(keycode_of(c.window), c.keycode);
    }
}

TEST_F(Keycode, WindowStartsAtTheGivenPosition)
{
    use_seeds("####");
    const std::vector<uint8_t> seq = letter_codes("NNACGTN");
    EXPECT_EQ(ComputeKeycode(0, seq.data(), 2), 0b00011011);
    EXPECT_EQ(ComputeKeycode(0, seq.data(), 1), no_keycode);
    EXPECT_EQ(ComputeKeycode(0, seq.data(), 3), no_keycode);
}

TEST_F(Keycode, EachSeedReadsItsOwnPattern)
{
    // Sorted by span: seed 0 is "#@", seed 1 is "##-#".
    use_seeds("##-#,#@");
    const std::vector<uint8_t> seq = letter_codes("TCGA");
    EXPECT_EQ(ComputeKeycode(0, seq.data(), 0), 7);
    EXPECT_EQ(ComputeKeycode(1, seq.data(), 0), 0b110100);
}

TEST_F(Keycode, DefaultSeeds)
{
    InstallDefaultSeeds();
    // "###-#@-##@##" on CCCCCCCCCCCC: 01 01 01 | 01 1 | 01 01 1 01 01
    EXPECT_EQ(keycode_of("CCCCCCCCCCCC"), 0b010101011010110101);
    EXPECT_EQ(keycode_of("AAAAAAAAAAAA"), 0);
    EXPECT_EQ(keycode_of("TTTTTTTTTTTT"), (1 << 18) - 1);
    const std::vector<uint8_t> seq = letter_codes("GGGGGGGGGGGGGGG");
    EXPECT_EQ(ComputeKeycode(1, seq.data(), 0), 0b101010101010101010);
}

TEST_F(Keycode, LowerCaseMasking)
{
    use_seeds("#-#");
    EXPECT_EQ(keycode_of("AcG"), 2);
    mask_lowercase_letters();
    EXPECT_EQ(keycode_of("AcG"), no_keycode);  // under a joker too
    EXPECT_EQ(keycode_of("aCG"), no_keycode);
    EXPECT_EQ(keycode_of("ACu"), no_keycode);
    EXPECT_EQ(keycode_of("ACG"), 2);
    EXPECT_EQ(keycode_of("AUG"), 2);
}

// Naive reading of a stored pattern, straight from the symbol table, to check
// the compiled form over every symbol and many windows.
int64_t naive_keycode(const std::string& pattern, const std::vector<uint8_t>& window)
{
    static const std::string accepts[] = {"ACGT", "A", "C", "G", "T", "AG", "CT", "GC", "AT", "AC", "GT"};
    uint64_t keycode = 0;
    for (size_t k = 0; k < pattern.size(); ++k) {
        const uint8_t letter = window[k];
        if (masked_letter[letter])
            return no_keycode;
        const char base = "ACGT"[nucleotide_code[letter]];
        const char s = pattern[k];
        std::string accepted = "ACGT";
        for (const char* fixed = "AaCcGgTt"; *fixed; ++fixed)
            if (s == *fixed)
                accepted = std::string(1, static_cast<char>(toupper(s)));
        const std::string classes = "RYSWMK";
        const size_t cls = classes.find(static_cast<char>(toupper(s)));
        if (cls != std::string::npos)
            accepted = accepts[5 + cls];
        if (accepted.find(base) == std::string::npos)
            return no_keycode;
        if (s == '#' || s == 'N')
            keycode = keycode * 4 + nucleotide_code[letter];
        else if (s == '@')
            keycode = keycode * 2 + (nucleotide_code[letter] & 1);
        else if (cls != std::string::npos && isupper(static_cast<unsigned char>(s)))
            keycode = keycode * 2 + (accepted[1] == base ? 1 : 0);  // S: G 0, C 1
    }
    return static_cast<int64_t>(keycode);
}

TEST_F(Keycode, AgreesWithNaiveReadingOnRandomWindows)
{
    use_seeds("#@RY,SWMK,N-n#,Aa#,Cc#,Gg#,Tt#,ry#,sw#,mk#");
    std::mt19937 random(12345);
    // Mostly plain bases so that most windows have a keycode, a few others.
    const std::string letters = "ACGTACGTACGTACGTacgtuUNRY";
    for (int masked = 0; masked < 2; ++masked) {
        if (masked)
            mask_lowercase_letters();
        int64_t seeded = 0;
        for (int trial = 0; trial < 20000; ++trial) {
            const int64_t seed = trial % rp.gp_nb_seeds;
            std::string window;
            for (int64_t k = 0; k < rp.gp_span[seed]; ++k)
                window += letters[random() % letters.size()];
            const std::vector<uint8_t> codes = letter_codes(window);
            const int64_t expected = naive_keycode(rp.gp_motif[seed], codes);
            ASSERT_EQ(ComputeKeycode(seed, codes.data(), 0), expected) << rp.gp_motif[seed] << " on " << window;
            if (expected != no_keycode) {
                ++seeded;
                ASSERT_LT(expected, int64_t{1} << rp.gp_weight[seed]);
            }
        }
        EXPECT_GT(seeded, 1000);
    }
}

}  // namespace
