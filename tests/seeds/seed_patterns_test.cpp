/*
 * Checks how a seed option value becomes the seed set stored in rp: motif, weight, span, order,
 * and the smallest and largest span. The tests pass literal values to ParseSeedOption, read the
 * result back through current_seeds and compare stderr with the exact warning text. The set is
 * global state, so the fixture reinstalls the default seeds before and after a test. A rejected
 * value ends the process, so those cases run as death tests that match the error line through an
 * escaped pattern.
 */
#include "seeds/seed_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "driver/command_line.h"

namespace {

// Compared byte for byte with stderr, so the backslashes before the quotes and the blank before
// the newline belong to the expected text.
const std::string invalid_char =
    "* Warning : \"some Invalid chars in the seed : Silently replaced by \\'-\\'\" \n";
const std::string end_symbol =
    "* Warning : \"chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
    "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are Strongly Discouraged!!\" \n";

// Weight is in bits: a full match symbol adds 2, a partial match symbol 1, other symbols 0. Span
// is the motif's length. "#@" thus has weight 3 and span 2.
struct seed_expectation {
    std::string motif;
    int64_t weight;
    int64_t span;
};

std::vector<seed_expectation> current_seeds()
{
    std::vector<seed_expectation> seeds;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s)
        seeds.push_back({rp.gp_motif[s], rp.gp_weight[s], rp.gp_span[s]});
    return seeds;
}

// EXPECT_EQ on two vectors compares their elements with this operator, so a new field must be
// added here or its differences go unnoticed.
bool operator==(const seed_expectation& a, const seed_expectation& b)
{
    return a.motif == b.motif && a.weight == b.weight && a.span == b.span;
}

// Googletest finds this by argument-dependent lookup and prints a readable seed on failure instead
// of raw bytes.
void PrintTo(const seed_expectation& s, std::ostream* os)
{
    *os << "{\"" << s.motif << "\", " << s.weight << ", " << s.span << "}";
}

// Matches the first line of a command-line error exactly.
std::string command_line_error(const std::string& a, const std::string& b, const std::string& c)
{
    const std::string line = "* Error : \" " + a + b + c + " \"";
    std::string pattern = "^";
    for (const char ch : line) {
        // EXPECT_EXIT reads a plain string as a regular expression, so characters with a special
        // meaning are escaped: "2^26" becomes "2\^26". The leading '^' and the final newline tie
        // the pattern to a whole line.
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
            pattern += '\\';
        pattern += ch;
    }
    return pattern + "\n";
}

// Joins with commas and no trailing one: (3, "#") gives "#,#,#". A count below 1 still yields one
// seed.
std::string seeds_joined(int count, const std::string& seed)
{
    std::string value = seed;
    for (int k = 1; k < count; ++k)
        value += "," + seed;
    return value;
}

class SeedPatterns : public testing::Test {
protected:
    void SetUp() override { InstallDefaultSeeds(); }
    void TearDown() override { InstallDefaultSeeds(); }
};

TEST_F(SeedPatterns, DefaultSet)
{
    InstallDefaultSeeds();
    // Weight of the first seed: 8 '#' give 16 and 2 '@' give 2, so 18 over 12 positions. The
    // second has 9 '#', so 18 over 15 positions.
    EXPECT_EQ(current_seeds(), (std::vector<seed_expectation>{{"###-#@-##@##", 18, 12}, {"###--#-#--#-###", 18, 15}}));
    EXPECT_EQ(rp.gp_span_min, 12);
    EXPECT_EQ(rp.gp_span_max, 15);
}

TEST_F(SeedPatterns, DefaultSetAgreesWithNormalisation)
{
    // Passing the default motifs through the parser must give the same weights, spans and order as
    // InstallDefaultSeeds, which ties the two routes together.
    ParseSeedOption("-p", "###-#@-##@##,###--#-#--#-###", CommandLineError);
    EXPECT_EQ(current_seeds(), (std::vector<seed_expectation>{{"###-#@-##@##", 18, 12}, {"###--#-#--#-###", 18, 15}}));
}

struct parse_case {
    const char* value;
    std::vector<seed_expectation> seeds;  // in stored order
    int64_t span_min;
    int64_t span_max;
    std::string warnings;
};

TEST_F(SeedPatterns, ParsesNormalisesWeighsAndSorts)
{
    // Replacement keeps the length: in "#b#" the 'b' becomes '-', so the span stays 3 and the
    // weight is 2 + 2 = 4. Warnings repeat per occurrence: "#?!" gives two for its characters,
    // then one for the '-' now in last position. Lower-case letters such as 'n' are stored
    // unchanged and weigh nothing.
    const parse_case cases[] = {
        {"##-#", {{"##-#", 6, 4}}, 4, 4, ""},
        {"1X", {{"#@", 3, 2}}, 2, 2, ""},
        {"##,#--#", {{"##", 4, 2}, {"#--#", 4, 4}}, 2, 4, ""},
        {"#--#,##", {{"##", 4, 2}, {"#--#", 4, 4}}, 2, 4, ""},
        {"--#-", {{"--#-", 2, 4}}, 4, 4, end_symbol + end_symbol},
        {"#b#", {{"#-#", 4, 3}}, 3, 3, invalid_char},
        {"b#", {{"-#", 2, 2}}, 2, 2, invalid_char + end_symbol},
        {"#?!", {{"#--", 2, 3}}, 3, 3, invalid_char + invalid_char + end_symbol},
        {"RYNNNNNnnnNNNN", {{"RYNNNNNnnnNNNN", 20, 14}}, 14, 14, ""},
        {"N_*0@", {{"N---@", 3, 5}}, 5, 5, ""},
        {"SWMKRY", {{"SWMKRY", 6, 6}}, 6, 6, ""},
        {"#ACGTacgtrysw mkn#", {{"#ACGTacgtrysw-mkn#", 4, 18}}, 18, 18, invalid_char},
        // The weight test looks at the whole value; a one-symbol seed is tested once.
        {"#,a", {{"#", 2, 1}, {"a", 0, 1}}, 1, 1, end_symbol},
        {"##,--", {{"##", 4, 2}, {"--", 0, 2}}, 2, 2, end_symbol + end_symbol},
        // Exchange sort, not stable: the two span-5 seeds end swapped.
        {"#-#-#,##--#,#-#", {{"#-#", 4, 3}, {"##--#", 6, 5}, {"#-#-#", 6, 5}}, 3, 5, ""},
        {"#####,###,#,##", {{"#", 2, 1}, {"##", 4, 2}, {"###", 6, 3}, {"#####", 10, 5}}, 1, 5, ""},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.value);
        // Capture has to start before the parse. An empty expected string also proves that an
        // ordinary value prints nothing.
        testing::internal::CaptureStderr();
        ParseSeedOption("-p", c.value, CommandLineError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
        EXPECT_EQ(current_seeds(), c.seeds);
        EXPECT_EQ(rp.gp_span_min, c.span_min);
        EXPECT_EQ(rp.gp_span_max, c.span_max);
    }
}

TEST_F(SeedPatterns, WarningEndsAnOpenProgressLine)
{
    // Stands for a progress line still lacking its newline. The first warning ends that line and
    // clears the flag, so the second one adds no further newline.
    progress_line_open = 1;
    testing::internal::CaptureStderr();
    ParseSeedOption("-p", "--#-", CommandLineError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n" + end_symbol + end_symbol);
    EXPECT_EQ(progress_line_open.load(), 0);
}

TEST_F(SeedPatterns, ReplacesThePreviousSet)
{
    // Going from three seeds to one shows that the unused slot 1 is emptied and does not keep "##"
    // from the earlier set.
    ParseSeedOption("-p", "#,##,###", CommandLineError);
    ParseSeedOption("--pattern", "#@#", CommandLineError);
    EXPECT_EQ(current_seeds(), (std::vector<seed_expectation>{{"#@#", 5, 3}}));
    EXPECT_TRUE(rp.gp_motif[1].empty());
}

TEST_F(SeedPatterns, ThirtyTwoSeedsAccepted)
{
    // The largest accepted count; 33 seeds are rejected in the death test below.
    ParseSeedOption("-p", seeds_joined(32, "#@#").c_str(), CommandLineError);
    EXPECT_EQ(rp.gp_nb_seeds, 32);
}

TEST_F(SeedPatterns, WeightLimitsAccepted)
{
    ParseSeedOption("-p", "############", CommandLineError);  // 24 bits
    EXPECT_EQ(rp.gp_weight[0], 24);
    // A seed of weight w needs 2^w keys, and the limit on the sum is inclusive.
    ParseSeedOption("-p", seeds_joined(4, "############").c_str(), CommandLineError);  // 4 x 2^24 = 2^26
    EXPECT_EQ(rp.gp_nb_seeds, 4);
    ParseSeedOption("-p", (seeds_joined(3, "############") + ",###########@,###########@").c_str(), CommandLineError);
    EXPECT_EQ(rp.gp_nb_seeds, 5);  // 3 x 2^24 + 2 x 2^23 = 2^26
}

struct rejection_case {
    const char* option;
    std::string value;
    std::string first_line;
};

using SeedPatternsDeathTest = SeedPatterns;

TEST_F(SeedPatternsDeathTest, Rejections)
{
    const std::string weight24 = "############";
    const std::string too_many = seeds_joined(33, "#@#");
    const std::string five_full = seeds_joined(5, weight24);
    // Four seeds of 24 bits already fill 2^26, so one more '#', with its 2^2 keys, is enough to go
    // over.
    const std::string sum_over = seeds_joined(4, weight24) + ",#";
    // The message about too many seeds quotes the option name, while the others quote the value.
    // An empty value is reported as having no weight, not as an empty seed. The 40 '#' weigh 80
    // bits, more than a 64-bit key count could hold, and must be reported as a seed that is too
    // heavy.
    const rejection_case cases[] = {
        {"-p", "----",
         command_line_error("pattern \"", "----",
                            "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight")},
        {"-p", "", command_line_error("pattern \"", "",
                                       "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight")},
        {"-p", "--,nn,acgt",
         command_line_error("pattern \"", "--,nn,acgt",
                            "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight")},
        {"-p", too_many, command_line_error("pattern \"", "-p", "\" has too many seeds")},
        {"--pattern", too_many, command_line_error("pattern \"", "--pattern", "\" has too many seeds")},
        {"-p", "##,,#", command_line_error("pattern \"", "##,,#", "\" has an empty seed")},
        {"-p", ",##", command_line_error("pattern \"", ",##", "\" has an empty seed")},
        {"-p", "##,", command_line_error("pattern \"", "##,", "\" has an empty seed")},
        {"-p", weight24 + "@", command_line_error("pattern \"", weight24 + "@", "\" has a seed of weight above 24 bits")},
        {"-p", "#," + std::string(40, '#'),
         command_line_error("pattern \"", "#," + std::string(40, '#'), "\" has a seed of weight above 24 bits")},
        {"-p", five_full,
         command_line_error("pattern \"", five_full,
                            "\" needs too large an index : the seeds' key spaces add up to more than 2^26")},
        {"-p", sum_over,
         command_line_error("pattern \"", sum_over,
                            "\" needs too large an index : the seeds' key spaces add up to more than 2^26")},
    };
    for (const rejection_case& c : cases) {
        SCOPED_TRACE(c.value);
        // The call runs in a child process, so its exit and its changes to rp do not reach the
        // following cases.
        EXPECT_EXIT(ParseSeedOption(c.option, c.value.c_str(), CommandLineError), testing::ExitedWithCode(exit_error),
                    c.first_line);
    }
}

}  // namespace
