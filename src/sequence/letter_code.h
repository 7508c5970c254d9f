// Letter coding shared by every stage: a letter code is the position of the
// letter in `alphabet`; lower case is upper case + 16.
#pragma once

#include <cstdint>

inline constexpr char alphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// 2-bit code for seeds and statistics: A 0, C 1, G 2, T/U 3, others 0.
extern const uint8_t nucleotide_code[32];
// 1 for letters that no seed may cover; the lower half is set by -l before the search.
extern uint8_t masked_letter[32];
// Complement letter code, case kept (IUPAC pairs; N, W, S self; U -> A).
extern const uint8_t complement_code[32];

// Byte -> letter code, or -1 for a byte that is not a sequence letter.
extern const int8_t letter_code_of_byte[256];

// Marks all lower-case letters as masked (-l).
void mask_lowercase_letters();
