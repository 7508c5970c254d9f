#include "seeds/seed_patterns.h"

#include <cstring>
#include <utility>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "seeds/keycode.h"

namespace {

// The index holds three tables of 2^weight entries of 8 bytes per seed in each
// of the eight features: 2^24 per seed and 2^26 over the set keep that near
// 12 GiB at worst.
constexpr int64_t max_seed_weight = 24;
constexpr int64_t max_key_space_sum = int64_t{1} << 26;

constexpr char weighting_symbols[] = "#@1XNRYSWMK";

constexpr char invalid_char_warning[] =
    "* Warning : \"some Invalid chars in the seed : Silently replaced by \\'-\\'\"";
constexpr char end_symbol_warning[] =
    "* Warning : \"chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
    "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are Strongly Discouraged!!\"";

// A pattern character as stored, with its weight; stored == 0 marks a character
// outside the symbol table.
struct seed_symbol {
    char stored;
    int weight;
};

constexpr seed_symbol symbol_of(char c)
{
    switch (c) {
    case '#': case '1': return {'#', 2};
    case 'N': return {'N', 2};
    case '@': case 'X': return {'@', 1};
    case 'R': case 'Y': case 'S': case 'W': case 'M': case 'K': return {c, 1};
    case 'A': case 'C': case 'G': case 'T':
    case 'a': case 'c': case 'g': case 't':
    case 'r': case 'y': case 's': case 'w': case 'm': case 'k':
    case 'n': case '-': return {c, 0};
    case '_': case '*': case '0': return {'-', 0};
    default: return {0, 0};
    }
}

// Full and partial match symbols: the ones a seed should begin and end with.
bool is_match_symbol(char c)
{
    return c != 0 && strchr("#N@RSYKMW", c) != nullptr;
}

void swap_seeds(int64_t a, int64_t b)
{
    std::swap(rp.gp_motif[a], rp.gp_motif[b]);
    std::swap(rp.gp_weight[a], rp.gp_weight[b]);
    std::swap(rp.gp_span[a], rp.gp_span[b]);
}

// The seed set as it stood before a -p value, put back when the value turns
// out too heavy to index, so that the usage text shows the seeds in force.
struct seed_set {
    std::string motif[max_seeds];
    int64_t nb_seeds, weight[max_seeds], span[max_seeds], span_min, span_max;
};

void save_seeds(seed_set& set)
{
    for (int64_t s = 0; s < max_seeds; ++s) {
        set.motif[s] = rp.gp_motif[s];
        set.weight[s] = rp.gp_weight[s];
        set.span[s] = rp.gp_span[s];
    }
    set.nb_seeds = rp.gp_nb_seeds;
    set.span_min = rp.gp_span_min;
    set.span_max = rp.gp_span_max;
}

void refuse_heavy_seeds(const seed_set& previous, const char* value, const char* what,
                        seed_option_refusal refuse)
{
    for (int64_t s = 0; s < max_seeds; ++s) {
        rp.gp_motif[s] = previous.motif[s];
        rp.gp_weight[s] = previous.weight[s];
        rp.gp_span[s] = previous.span[s];
    }
    rp.gp_nb_seeds = previous.nb_seeds;
    rp.gp_span_min = previous.span_min;
    rp.gp_span_max = previous.span_max;
    refuse("pattern \"", value, what);
}

}  // namespace

void InstallDefaultSeeds()
{
    for (std::string& motif : rp.gp_motif)
        motif = std::string();
    rp.gp_motif[0] = "###-#@-##@##";
    rp.gp_weight[0] = 18;
    rp.gp_span[0] = 12;
    rp.gp_motif[1] = "###--#-#--#-###";
    rp.gp_weight[1] = 18;
    rp.gp_span[1] = 15;
    rp.gp_nb_seeds = 2;
    rp.gp_span_min = 12;
    rp.gp_span_max = 15;
    CompileKeycodeSteps();
}

void ParseSeedOption(const char* option, const char* value, seed_option_refusal refuse)
{
    if (strpbrk(value, weighting_symbols) == nullptr)
        refuse("pattern \"", value,
                         "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight");

    // An empty seed would index every window under keycode 0 and set the
    // smallest span to 0. Tested before the set is replaced, so that the usage
    // text still shows the seeds in force.
    const size_t value_length = strlen(value);
    if (value_length == 0 || value[0] == ',' || value[value_length - 1] == ',' || strstr(value, ",,") != nullptr)
        refuse("pattern \"", value, "\" has an empty seed");

    seed_set previous;
    save_seeds(previous);
    for (std::string& motif : rp.gp_motif)
        motif = std::string();
    rp.gp_nb_seeds = 0;

    const char* piece = value;
    for (;;) {
        const char* comma = strchr(piece, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - piece) : strlen(piece);
        rp.gp_motif[rp.gp_nb_seeds++].assign(piece, length);
        if (comma == nullptr)
            break;
        if (rp.gp_nb_seeds == max_seeds)
            refuse("pattern \"", option, "\" has too many seeds");
        piece = comma + 1;
    }

    CheckSeedPatterns();

    int64_t key_space_sum = 0;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s) {
        if (rp.gp_weight[s] > max_seed_weight)
            refuse_heavy_seeds(previous, value, "\" has a seed of weight above 24 bits", refuse);
        key_space_sum += int64_t{1} << rp.gp_weight[s];
    }
    if (key_space_sum > max_key_space_sum)
        refuse_heavy_seeds(previous, value,
                           "\" needs too large an index : the seeds' key spaces add up to more than 2^26", refuse);
}

void CheckSeedPatterns()
{
    rp.gp_span_max = 0;
    rp.gp_span_min = INT64_MAX;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s) {
        std::string& motif = rp.gp_motif[s];
        const int64_t span = static_cast<int64_t>(motif.size());
        int64_t weight = 0;
        for (int64_t k = 0; k < span; ++k) {
            seed_symbol symbol = symbol_of(motif[k]);
            if (symbol.stored == 0) {
                write_warning(invalid_char_warning);
                symbol.stored = '-';
            }
            motif[k] = symbol.stored;
            weight += symbol.weight;
            if ((k == 0 || k == span - 1) && !is_match_symbol(symbol.stored))
                write_warning(end_symbol_warning);
        }
        rp.gp_weight[s] = weight;
        rp.gp_span[s] = span;
        if (span > rp.gp_span_max)
            rp.gp_span_max = span;
        if (span < rp.gp_span_min)
            rp.gp_span_min = span;
    }

    // This exchange order is part of the behaviour: it is not stable (spans
    // 5, 5, 3 end as 3, second 5, first 5), and the report and rho read seed 0.
    for (int64_t j = 1; j < rp.gp_nb_seeds; ++j)
        for (int64_t k = 0; k < j; ++k)
            if (rp.gp_span[k] > rp.gp_span[j])
                swap_seeds(k, j);

    CompileKeycodeSteps();
}
