#include "seeds/keycode.h"

#include "common/run_parameters.h"
#include "sequence/letter_code.h"

namespace {

// What a stored seed symbol does with a base of 2-bit code c (A 0, C 1, G 2, T 3):
// it appends `bits[c]`, `width` bits wide, or refuses c when bits[c] is -1.
struct symbol_action {
    int width;
    int bits[4];
};

constexpr int no = -1;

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

}  // namespace

void CompileKeycodeSteps()
{
    for (int64_t s = 0; s < max_seeds; ++s) {
        std::vector<keycode_step>& steps = rp.gv_keycode_steps[s];
        steps.clear();
        if (s >= rp.gp_nb_seeds)
            continue;
        // Bits still to come after each position: the first position holds the
        // most significant bits. Weights above 63 bits are refused by the
        // command line; their high bits are simply dropped here.
        int64_t remaining = 0;
        for (const char symbol : rp.gp_motif[s])
            remaining += action_of(symbol).width;
        for (const char symbol : rp.gp_motif[s]) {
            const symbol_action action = action_of(symbol);
            remaining -= action.width;
            keycode_step step{};
            // Masked letters get the entry of their 2-bit code too; the mask
            // test refuses them whatever the entry says.
            for (int letter = 0; letter < 32; ++letter) {
                const int bits = action.bits[nucleotide_code[letter]];
                if (bits < 0)
                    step.value[letter] = refused_base;
                else if (remaining + action.width <= 63)
                    step.value[letter] = static_cast<uint64_t>(bits) << remaining;
            }
            steps.push_back(step);
        }
    }
}

// The whole window is read without an early exit: spans are short, and a loop
// of independent loads and ORs runs faster than one that tests every base.
int64_t ComputeKeycode(int64_t seed, const uint8_t* seq, int64_t start)
{
    const keycode_step* step = rp.gv_keycode_steps[seed].data();
    const uint8_t* base = seq + start;
    const int64_t span = rp.gp_span[seed];
    uint64_t keycode = 0;
    unsigned masked = 0;
    for (int64_t k = 0; k < span; ++k) {
        const uint8_t letter = base[k];
        keycode |= step[k].value[letter];
        masked |= masked_letter[letter];
    }
    if ((masked != 0) | ((keycode & refused_base) != 0))
        return no_keycode;
    return static_cast<int64_t>(keycode);
}

void ComputeKeycodes(int64_t seed, const uint8_t* seq, int64_t start, int64_t nb, int32_t* out)
{
    const keycode_step* const step = rp.gv_keycode_steps[seed].data();
    const int64_t span = rp.gp_span[seed];
    for (int64_t j = 0; j < nb; ++j) {
        const uint8_t* base = seq + start + j;
        uint64_t keycode = 0;
        unsigned masked = 0;
        for (int64_t k = 0; k < span; ++k) {
            keycode |= step[k].value[base[k]];
            masked |= masked_letter[base[k]];
        }
        out[j] = (masked != 0) | ((keycode & refused_base) != 0) ? -1 : static_cast<int32_t>(keycode);
    }
}
