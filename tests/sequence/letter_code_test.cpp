/*
 * Checks the letter tables against values spelled out by hand. A byte is first turned into its
 * code, which then indexes the other tables. The masking table is global, so the test that changes
 * it also restores it.
 */
#include <gtest/gtest.h>

#include <string>

#include "sequence/letter_code.h"

namespace {

// Per letter, as the coding is defined: its 2-bit code, whether seeds skip it,
// and its complement (case kept).
TEST(LetterCode, EveryLetter)
{
    // A letter's place in this string is its code, and lower case adds 16: N is at 6, so n is 22.
    const std::string upper = "ACGTRYNUKWSMVHDB";
    const std::string complement = "TGCAYRNAMWSKBDHV";
    // U shares T's code 3 and is not masked. The ambiguity letters get 0 like A, so the masked
    // flag has to tell them apart.
    const std::string nucleotide = "0123000300000000";
    const std::string masked = "0000111011111111";
    for (int lower = 0; lower < 2; ++lower) {
        for (size_t k = 0; k < upper.size(); ++k) {
            const char letter = lower ? static_cast<char>(tolower(upper[k])) : upper[k];
            const char expected_complement = lower ? static_cast<char>(tolower(complement[k])) : complement[k];
            SCOPED_TRACE(std::string(1, letter));
            const int code = letter_code_of_byte[static_cast<unsigned char>(letter)];
            // Ends the test on a mismatch, since a code of -1 would index before the start of the
            // tables below.
            ASSERT_EQ(code, static_cast<int>(k) + 16 * lower);
            EXPECT_EQ(alphabet[code], letter);
            EXPECT_EQ(nucleotide_code[code], nucleotide[k] - '0');
            EXPECT_EQ(masked_letter[code], masked[k] - '0');
            EXPECT_EQ(alphabet[complement_code[code]], expected_complement);
        }
    }
}

TEST(LetterCode, OtherBytesAreNoLetters)
{
    int letters = 0;
    for (int b = 0; b < 256; ++b)
        if (letter_code_of_byte[b] >= 0)
            ++letters;
    EXPECT_EQ(letters, 32);
    for (char c : std::string("XxEeFfIiJjLlOoPpQqZz0123456789*-. >#:\n\r\t"))
        EXPECT_EQ(letter_code_of_byte[static_cast<unsigned char>(c)], -1) << c;
}

TEST(LetterCode, MaskLowercaseLetters)
{
    uint8_t saved[32];
    std::copy(masked_letter, masked_letter + 32, saved);
    mask_lowercase_letters();
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(masked_letter[c], saved[c]) << alphabet[c];
    for (int c = 16; c < 32; ++c)
        EXPECT_EQ(masked_letter[c], 1) << alphabet[c];
    // Without this, EveryLetter would find acgtu masked if it ran afterwards.
    std::copy(saved, saved + 32, masked_letter);
}

}  // namespace
