#include "seeds/keycode.h"

#include "driver/run_parameters.h"
#include "sequence/letter_code.h"

namespace {

// What a stored seed symbol does with a base of 2-bit code c (A 0, C 1, G 2, T 3):
// `bits[c]` is appended (shift bits wide), or -1 when the symbol refuses c.
struct symbol_action {
    uint8_t shift;
    int8_t bits[4];
};

constexpr int8_t no = -1;

constexpr symbol_action action_of(char symbol)
{
    switch (symbol) {
    case '#': case 'N': return {2, {0, 1, 2, 3}};
    case '@': return {1, {0, 1, 0, 1}};  // transitions read alike: the low bit of the code
    case 'R': return {1, {0, no, 1, no}};
    case 'Y': return {1, {no, 0, no, 1}};
    case 'S': return {1, {no, 1, 0, no}};
    case 'W': return {1, {0, no, no, 1}};
    case 'M': return {1, {0, 1, no, no}};
    case 'K': return {1, {no, no, 0, 1}};
    case 'A': case 'a': return {0, {0, no, no, no}};
    case 'C': case 'c': return {0, {no, 0, no, no}};
    case 'G': case 'g': return {0, {no, no, 0, no}};
    case 'T': case 't': return {0, {no, no, no, 0}};
    case 'r': return {0, {0, no, 0, no}};
    case 'y': return {0, {no, 0, no, 0}};
    case 's': return {0, {no, 0, 0, no}};
    case 'w': return {0, {0, no, no, 0}};
    case 'm': return {0, {0, 0, no, no}};
    case 'k': return {0, {no, no, 0, 0}};
    default: return {0, {0, 0, 0, 0}};  // '-', 'n': any base
    }
}

// Window walk shared by both entry points; `test_mask` is a compile-time choice.
template <bool test_mask>
inline int64_t keycode_of_window(int64_t seed, const uint8_t* seq, int64_t start)
{
    const keycode_step* step = rp.gv_keycode_steps[seed].data();
    const uint8_t* base = seq + start;
    const int64_t span = rp.gp_span[seed];
    uint64_t keycode = 0;
    for (int64_t k = 0; k < span; ++k) {
        const uint8_t letter = base[k];
        const int value = step[k].value[letter];
        if (test_mask) {
            if ((masked_letter[letter] != 0) | (value < 0))
                return no_keycode;
        } else if (value < 0) {
            return no_keycode;
        }
        keycode = (keycode << step[k].shift) | static_cast<uint64_t>(value);
    }
    return static_cast<int64_t>(keycode);
}

}  // namespace

void CompileKeycodeSteps()
{
    for (int64_t s = 0; s < max_seeds; ++s) {
        std::vector<keycode_step>& steps = rp.gv_keycode_steps[s];
        steps.clear();
        if (s >= rp.gp_nb_seeds)
            continue;
        for (const char symbol : rp.gp_motif[s]) {
            const symbol_action action = action_of(symbol);
            keycode_step step{};
            step.shift = action.shift;
            // Masked letters get the entry of their 2-bit code too; the mask
            // test refuses them before the entry matters.
            for (int letter = 0; letter < 32; ++letter)
                step.value[letter] = action.bits[nucleotide_code[letter]];
            steps.push_back(step);
        }
    }
}

int64_t ComputeKeycode(int64_t seed, const uint8_t* seq, int64_t start)
{
    return keycode_of_window<true>(seed, seq, start);
}

int64_t ComputeKeycodeUnmasked(int64_t seed, const uint8_t* seq, int64_t start)
{
    return keycode_of_window<false>(seed, seq, start);
}
