#include "sequence/letter_code.h"

//                                     A  C  G  T  R  Y  N  U  K  W  S  M  V  H  D  B
const uint8_t nucleotide_code[32] = {0, 1, 2, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 1, 2, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

uint8_t masked_letter[32] = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                             0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

// T G C A Y R N A M W S K B D H V, in each case.
const uint8_t complement_code[32] = {3,  2,  1,  0,  5,  4,  6,  0,  11, 9,  10, 8,  15, 14, 13, 12,
                                     19, 18, 17, 16, 21, 20, 22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

namespace {

constexpr int8_t code_of(int byte)
{
    for (int c = 0; c < 32; ++c)
        if (static_cast<unsigned char>(alphabet[c]) == byte)
            return static_cast<int8_t>(c);
    return -1;
}

}  // namespace

#define VESK_CODES4(b) code_of(b), code_of(b + 1), code_of(b + 2), code_of(b + 3)
#define VESK_CODES16(b) VESK_CODES4(b), VESK_CODES4(b + 4), VESK_CODES4(b + 8), VESK_CODES4(b + 12)
#define VESK_CODES64(b) VESK_CODES16(b), VESK_CODES16(b + 16), VESK_CODES16(b + 32), VESK_CODES16(b + 48)
const int8_t letter_code_of_byte[256] = {VESK_CODES64(0), VESK_CODES64(64), VESK_CODES64(128),
                                         VESK_CODES64(192)};
#undef VESK_CODES64
#undef VESK_CODES16
#undef VESK_CODES4

void mask_lowercase_letters()
{
    for (int c = 16; c < 32; ++c)
        masked_letter[c] = 1;
}
