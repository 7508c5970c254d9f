// Options into run_parameters: conversions, ranges, the sort request, file
// names, the deferred -o file, and the usage text after an error.
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "common/run_parameters.h"
#include "driver/scoring_matrix.h"
#include "seeds/seed_patterns.h"

#include "run_parameters_guard.h"

namespace {

// Feeds argument lists to ParseCommandLine and checks what they leave in the global `rp`, or how
// they end the process. Accepted values are read back from `rp` in the test process; refused ones
// run inside EXPECT_EXIT, which executes the statement in a child process and matches its exit
// status and standard error. The -o name is only recorded while parsing, and OpenOutputFile,
// called afterwards, opens it and compares it with the inputs. As `rp` is shared by all of this,
// tests reset it between command lines whose settings could mix.
const std::string fixture = std::string(VESK_TEST_DATA) + "/msg_seq.fa";

// A matcher for a literal prefix. A plain string given to EXPECT_EXIT is taken as a regular
// expression, in which the parentheses, dots and angle brackets of the messages would need care.
// Only the start is compared because the usage text that follows an error is long and depends on
// the options read so far.
class starts_with_text {
public:
    explicit starts_with_text(std::string prefix) : prefix_(std::move(prefix)) {}
    template <typename T>
    bool MatchAndExplain(const T& text, ::testing::MatchResultListener*) const
    {
        return std::string_view(text).starts_with(prefix_);
    }
    void DescribeTo(std::ostream* os) const { *os << "starts with \"" << prefix_ << "\""; }
    void DescribeNegationTo(std::ostream* os) const { *os << "does not start with \"" << prefix_ << "\""; }

private:
    std::string prefix_;
};

::testing::PolymorphicMatcher<starts_with_text> StartsWith(std::string prefix)
{
    return ::testing::MakePolymorphicMatcher(starts_with_text(std::move(prefix)));
}

// The error line of CommandLineError for `body`, followed by the usage text.
std::string error_start(const std::string& body)
{
    // The body sits between quotes with a blank on each side, so for -Z the line reads * Error : "
    // "-Z" is not a valid argument ". Including the usage heading in the prefix proves that the
    // message ends there.
    return "* Error : \" " + body + " \"\n* Usage :\n";
}

// Resetting on both sides gives each test the defaults and keeps its settings from reaching later
// tests of the same process. The reset keeps the substitution table already allocated and refills
// it.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { reset_run_parameters(); }
    void TearDown() override { reset_run_parameters(); }
};

struct accepted_case {
    const char* name;
    std::vector<std::string> args;
    // Runs after the parse and reads the global `rp`, so it needs no argument.
    std::function<void()> check;
};

TEST_F(CommandLine, AcceptedValuesSetTheirFields)
{
    // A refused value ends the process, so a row with two values, such as -a 1 followed by --alpha
    // 99, proves that both are accepted although only the last can be read back.
    const accepted_case cases[] = {
        {"trailing characters ignored", {"-d", "2x"}, [] { EXPECT_EQ(rp.gp_display, 2); }},
        {"long name", {"--display", "0"}, [] { EXPECT_EQ(rp.gp_display, 0); }},
        {"blank and sign before the number", {"-S", " +3"}, [] { EXPECT_EQ(rp.gp_selected_chunk, 3); }},
        {"last option wins", {"-X", "10", "--Xdrop", "100"}, [] { EXPECT_EQ(rp.gp_xdrop, 100); }},
        {"flag", {"-l"}, [] { EXPECT_EQ(rp.gp_lowercase, 1); }},
        {"-r 0", {"-r", "0"}, [] { EXPECT_EQ(rp.gp_strands, 0); }},
        {"-T top", {"-T", "2147483647"}, [] { EXPECT_EQ(rp.gp_tandem, 2147483647); }},
        {"-O lowest", {"-O", "1"}, [] { EXPECT_EQ(rp.gp_max_ungapped, 1); }},
        {"-c 1", {"-c", "1"}, [] { EXPECT_EQ(rp.gp_hit_criterion, 1); }},
        {"-m 0", {"-m", "0"}, [] { EXPECT_EQ(rp.gp_mutation, 0); }},
        {"-a range", {"-a", "1", "--alpha", "99"}, [] { EXPECT_EQ(rp.gp_alpha, 99); }},
        {"-i 100", {"-i", "100"}, [] { EXPECT_EQ(rp.gp_indel, 100); }},
        {"-E lowest", {"-E", "1e-100"}, [] { EXPECT_EQ(rp.gp_evalue, 1e-100); }},
        {"-E highest", {"-E", "1e10"}, [] { EXPECT_EQ(rp.gp_evalue, 1e10); }},
        {"-e 6", {"-e", "6"}, [] { EXPECT_EQ(rp.gp_entropy, 6.0); }},
        {"-t top", {"-t", "1e100"}, [] { EXPECT_EQ(rp.gp_trim, 1e100); }},
        {"-w 0", {"-w", "0"}, [] { EXPECT_EQ(rp.gp_window_coef, 0.0); }},
        {"-L", {"-L", "0.5,0.1"}, [] {
             EXPECT_EQ(rp.gp_lambda, 0.5);
             EXPECT_EQ(rp.gp_K, 0.1);
         }},
        {"-W order not tested", {"-W", "100,50"}, [] {
             // A lower bound above the upper one is stored as given, without swapping or refusal.
             EXPECT_EQ(rp.gp_window_min, 100);
             EXPECT_EQ(rp.gp_window_max, 50);
         }},
        {"-G negative", {"-G", "-20,-5"}, [] {
             EXPECT_EQ(rp.gp_gap_open, -20);
             EXPECT_EQ(rp.gp_gap_extend, -5);
         }},
        {"-M 0", {"--Matrix", "0"}, [] {
             // Choosing a matrix also sets the gap costs, here to -8 and -2. The options therefore
             // depend on their order: the next row gives -G after -M and its value is the one that
             // stays.
             EXPECT_EQ(rp.gp_matrix, 0);
             EXPECT_EQ(rp.gp_gap_open, -8);
             EXPECT_EQ(rp.gp_gap_extend, -2);
         }},
        {"-G after -M", {"-M", "0", "-G", "-1,-1"}, [] { EXPECT_EQ(rp.gp_gap_open, -1); }},
        {"-P range", {"-P", "1", "--threads", "2147483647"}, [] { EXPECT_EQ(rp.gp_threads, 2147483647); }},
        {"-q", {"--quiet"}, [] { EXPECT_EQ(rp.gp_quiet, 1); }},
        {"-o deferred", {"-o", "/nonexistent-dir/out.txt"}, [] {
             // The directory does not exist, so opening the file while parsing would have ended
             // the run. The name is kept and the stream stays null.
             EXPECT_EQ(rp.gp_output_name, "/nonexistent-dir/out.txt");
             EXPECT_EQ(rp.gp_output, nullptr);
         }},
    };
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset a field set by an earlier row could satisfy a later check, and file
        // names would add up.
        reset_run_parameters();
        parse_command_line(c.args);
        c.check();
    }
}

TEST_F(CommandLine, SortRequestSelectsKeyModeAndChunkOrder)
{
    struct row {
        const char* value;
        int64_t key, mode, order;
    };
    // The units digit is the key and the tens digit the mode: 38 gives key 8 and mode 3. The chunk
    // order follows from the mode: 0 and 3 give 0, 4 gives 1, 5 to 7 give 2, and 8 gives 3. There
    // is no reset between rows, so each request must overwrite all three fields.
    const row rows[] = {
        {"0", 0, 0, 0}, {"38", 8, 3, 0}, {"45", 5, 4, 1}, {"52", 2, 5, 2},
        {"61", 1, 6, 2}, {"70", 0, 7, 2}, {"88", 8, 8, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        parse_command_line({"-s", r.value});
        EXPECT_EQ(rp.gp_sort, atoi(r.value));
        EXPECT_EQ(rp.gp_sort_key, r.key);
        EXPECT_EQ(rp.gp_sort_mode, r.mode);
        EXPECT_EQ(rp.gp_chunk_order, r.order);
    }
}

TEST_F(CommandLine, GapCostsBecomeNegativeWithAWarning)
{
    // Capturing starts before the parse and ends when the text is fetched. The whole text is
    // compared, so a second warning would fail the test as well.
    testing::internal::CaptureStderr();
    parse_command_line({"-G", "5,3"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "* Warning : \"gaps costs are converted into negative values\" \n");
    EXPECT_EQ(rp.gp_gap_open, -5);
    EXPECT_EQ(rp.gp_gap_extend, -3);
}

struct rejected_case {
    std::vector<std::string> args;
    // The message body alone; error_start adds the frame around it.
    std::string error;
};

TEST_F(CommandLine, RejectedValuesEndTheRunWithTheirError)
{
    // Lists of one, two and sixteen costs are accepted in the limits test below. Five and fifteen
    // are refused as an incorrect number and seventeen as too many, so these two strings stand
    // just beside the full list.
    const std::string seventeen = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17";
    const std::string fifteen = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";
    // The wording tells the causes apart. 2147483648 converts but exceeds the limit of -T, whereas
    // 9223372036854775808 does not fit 64 bits and counts as no integer. 19 lies between 0 and 88,
    // yet its units digit 9 is not a key, hence the plural message. nan compares false with both
    // limits, so a check that only asks whether a value is below or above them would let it
    // through.
    const rejected_case cases[] = {
        {{"-Z"}, "\"-Z\" is not a valid argument"},
        {{"--d", "1"}, "\"--d\" is not a valid argument"},
        {{"-d1"}, "\"-d1\" is not a valid argument"},
        {{"-d"}, "\"-d\" found without argument"},
        {{"--output"}, "\"--output\" found without filename"},
        {{"-p"}, "\"-p\" found without motif"},
        {{"-o", ""}, "Can't create output file \"\""},
        {{"-d", "11"}, "\"-d\" is followed by an integer outside the range"},
        {{"-d", "-1"}, "\"-d\" is followed by an integer outside the range"},
        {{"-O", "0"}, "\"-O\" is followed by an integer outside the range"},
        {{"-T", "2147483648"}, "\"-T\" is followed by an integer outside the range"},
        {{"-a", "0"}, "\"-a\" is followed by an integer outside the range"},
        {{"-a", "100"}, "\"-a\" is followed by an integer outside the range"},
        {{"-m", "100"}, "\"-m\" is followed by an integer outside the range"},
        {{"-M", "5"}, "\"-M\" is followed by an integer outside the range"},
        {{"-P", "0"}, "\"-P\" is followed by an integer outside the range"},
        {{"--threads", "2147483648"}, "\"--threads\" is followed by an integer outside the range"},
        {{"-P", "x"}, "\"-P\" is not followed by an integer or by an integer outside the range"},
        {{"-d", "x"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
        {{"-d", ""}, "\"-d\" is not followed by an integer or by an integer outside the range"},
        {{"-T", "9223372036854775808"},
         "\"-T\" is not followed by an integer or by an integer outside the range"},
        {{"-s", "19"}, "\"-s\" is followed by integers outside the range"},
        {{"-s", "90"}, "\"-s\" is followed by an integer outside the range"},
        {{"-E", "0"}, "\"-E\" is followed by a double outside the range"},
        {{"-e", "6.01"}, "\"-e\" is followed by a double outside the range"},
        {{"-w", "nan"}, "\"-w\" is followed by a double outside the range"},
        {{"-t", "inf"}, "\"-t\" is followed by a double outside the range"},
        {{"-e", "1e999"}, "\"-e\" is not followed by a double"},
        {{"-E", "1e-400"}, "\"-E\" is not followed by a double"},
        {{"-e", "abc"}, "\"-e\" is not followed by a double"},
        {{"-G", "5"}, "\"-G\" is not followed by an <int>,<int>"},
        {{"-W", "5;6"}, "\"-W\" is not followed by an <int>,<int>"},
        {{"-G", "100001,1"}, "\"-G\" is followed by integers  outside the range"},
        {{"-G", "1,-100001"}, "\"-G\" is followed by integers  outside the range"},
        {{"-W", "-1,5"}, "\"-W\" is followed by integers  outside the range"},
        {{"-L", "0.5"}, "\"-L\" is not followed by an <real>,<real>"},
        {{"-L", "0,1"}, "\"-L\" is followed by integers outside the range"},
        {{"-L", "1,1e10"}, "\"-L\" is followed by integers outside the range"},
        {{"-C", "1,x"}, "\"-C\" is not followed by a list of integers"},
        {{"-C", "1,,2"}, "\"-C\" is not followed by a list of integers"},
        {{"-C", "3,"}, "\"-C\" is not followed by a list of integers"},
        {{"-C", "-9223372036854775808"}, "\"-C\" is not followed by a list of integers"},
        {{"-C", "1,2,3,4,5"}, " -\"-C\" has an incorrect number of arguments"},
        {{"-C", fifteen}, " -\"-C\" has an incorrect number of arguments"},
        {{"--Costs", seventeen}, " -\"--Costs\" has too many arguments"},
    };
    for (const rejected_case& c : cases) {
        // Some rows, such as -Z, have no second argument to show.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // The child process takes the exit and any changes to `rp`, so the loop goes on with the
        // parent's record untouched and needs no reset.
        EXPECT_EXIT(parse_command_line(c.args), ::testing::ExitedWithCode(1), StartsWith(error_start(c.error)));
    }
}

// Every option that takes a number, at both ends of its range (accepted) and
// just beyond them, and with numbers that do not fit 64 bits or that would
// wrap into the range in 32 bits (refused, with the option's own message).
TEST_F(CommandLine, NumbersAtAndBeyondTheirLimits)
{
    // The first text is for a number that converts but lies beyond the limits, the second for text
    // that does not convert to a 64-bit integer.
    const std::string outside = "\" is followed by an integer outside the range";
    const std::string not_integer = "\" is not followed by an integer or by an integer outside the range";
    struct int_row {
        const char* option;
        int64_t min, max;
        // A pointer to member lets one loop read back a different field for each option.
        int64_t run_parameters::*field;
    };
    const int_row ints[] = {
        {"-d", 0, 10, &run_parameters::gp_display},
        {"-r", 0, 2, &run_parameters::gp_strands},
        {"-s", 0, 88, &run_parameters::gp_sort},
        {"-T", 0, 2147483647, &run_parameters::gp_tandem},
        {"-O", 1, 2147483647, &run_parameters::gp_max_ungapped},
        {"-S", 0, 2147483647, &run_parameters::gp_selected_chunk},
        {"-M", 0, 4, &run_parameters::gp_matrix},
        {"-X", 0, 100, &run_parameters::gp_xdrop},
        {"-c", 1, 2, &run_parameters::gp_hit_criterion},
        {"-m", 0, 99, &run_parameters::gp_mutation},
        {"-a", 1, 99, &run_parameters::gp_alpha},
        {"-i", 0, 100, &run_parameters::gp_indel},
        {"-P", 1, 2147483647, &run_parameters::gp_threads},
    };
    for (const int_row& r : ints) {
        for (const int64_t v : {r.min, r.max}) {
            // The trace names the option and value, since all rows share the same expectation
            // line.
            SCOPED_TRACE(std::string(r.option) + " " + std::to_string(v));
            reset_run_parameters();
            parse_command_line({r.option, std::to_string(v)});
            EXPECT_EQ(rp.*r.field, v);
        }
        const std::string o = std::string("\"") + r.option;
        // One above 88 is 89, which ends in 9 like the 19 that is refused with a wording of its
        // own. 90 is beyond the limit with a units digit of 0, so it gets the common message.
        const std::string beyond_max = std::string(r.option) == "-s" ? "90" : std::to_string(r.max + 1);
        // The third value catches a conversion cut to 32 bits: for -a it is 1 + 4294967296 =
        // 4294967297, whose low 32 bits are 1, a valid value. The fourth is 2 to the power 64,
        // which would wrap to 0, and the last is one below the smallest 64-bit integer.
        const std::pair<std::string, std::string> refused[] = {
            {std::to_string(r.min - 1), o + outside},
            {beyond_max, o + outside},
            {std::to_string(r.min + (int64_t{1} << 32)), o + outside},
            {"18446744073709551616", o + not_integer},
            {"-9223372036854775809", o + not_integer},
        };
        for (const auto& [value, error] : refused) {
            SCOPED_TRACE(std::string(r.option) + " " + value);
            EXPECT_EXIT(parse_command_line({r.option, value}), ::testing::ExitedWithCode(1),
                        StartsWith(error_start(error)));
        }
    }

    struct real_row {
        const char* option;
        // Limits are kept as text because that is what the command line receives; std::to_string
        // prints six decimals and would turn 1e-100 into zero.
        const char *min, *max, *below, *above;
        double run_parameters::*field;
    };
    // A limit of 0 is tested from below with -1e-300, which a double still holds as a nonzero
    // negative number, so rounding cannot hide the sign.
    const real_row reals[] = {
        {"-E", "1e-100", "1e10", "9.9e-101", "1.0000001e10", &run_parameters::gp_evalue},
        {"-e", "0", "6", "-1e-300", "6.0000001", &run_parameters::gp_entropy},
        {"-t", "0", "1e100", "-1e-300", "1.0000001e100", &run_parameters::gp_trim},
        {"-w", "0", "1e16", "-1e-300", "1.0000001e16", &run_parameters::gp_window_coef},
    };
    for (const real_row& r : reals) {
        for (const char* v : {r.min, r.max}) {
            SCOPED_TRACE(std::string(r.option) + " " + v);
            reset_run_parameters();
            parse_command_line({r.option, v});
            // Exact equality is right here, as both sides are conversions of the same text.
            EXPECT_EQ(rp.*r.field, strtod(v, nullptr));
        }
        const std::string o = std::string("\"") + r.option;
        // 1.0000001e10 is a finite double beyond the limit, while 1e400 overflows the type itself.
        // That is why the last two get the conversion message and not the range message.
        const std::pair<std::string, std::string> refused[] = {
            {r.below, o + "\" is followed by a double outside the range"},
            {r.above, o + "\" is followed by a double outside the range"},
            {"1e400", o + "\" is not followed by a double"},
            {"-1e400", o + "\" is not followed by a double"},
        };
        for (const auto& [value, error] : refused) {
            SCOPED_TRACE(std::string(r.option) + " " + value);
            EXPECT_EXIT(parse_command_line({r.option, value}), ::testing::ExitedWithCode(1),
                        StartsWith(error_start(error)));
        }
    }

    // The pairs and the cost list: each number at its limits, then beyond.
    const accepted_case accepted[] = {
        {"-G limits", {"-G", "-100000,-100000"}, [] { EXPECT_EQ(rp.gp_gap_open, -100000); }},
        {"-G top", {"-G", "-1,100000"}, [] { EXPECT_EQ(rp.gp_gap_extend, -100000); }},
        {"-W limits", {"-W", "0,2147483647"}, [] { EXPECT_EQ(rp.gp_window_max, 2147483647); }},
        {"-L limits", {"-L", "1e-9,1e9"}, [] { EXPECT_EQ(rp.gp_K, 1e9); }},
        {"-C top", {"-C", "2147483647"}, [] { EXPECT_EQ(rp.gp_costs[3], -2147483647); }},
        {"-C bottom", {"-C", "1,-2147483647"}, [] { EXPECT_EQ(rp.gp_costs[1], -2147483647); }},
        {"-C full top", {"-C", "2147483647,-1,-1,-1,-1,1,-1,-1,-1,-1,1,-1,-1,-1,-1,-2147483647"},
         [] { EXPECT_EQ(rp.substitution_table[0][0], 2147483647); }},
    };
    // The pairs are checked through the number under test only. A positive gap cost is negated, so
    // -1,100000 stores -100000, and a lone -C value of 2147483647 appears negated in gp_costs[3].
    // With -2147483647 as the lowest cost, negating an accepted cost always fits 32 bits.
    for (const accepted_case& c : accepted) {
        SCOPED_TRACE(c.name);
        reset_run_parameters();
        parse_command_line(c.args);
        c.check();
    }
    // The two blanks before "outside" belong to the messages of -G and -W; the prefix must match
    // them exactly.
    const std::string g = "\"-G\" is followed by integers  outside the range";
    const std::string w = "\"-W\" is followed by integers  outside the range";
    const std::string l = "\"-L\" is followed by integers outside the range";
    const std::string c = "\"-C\" is not followed by a list of integers";
    // In the pair options a number too large for its type is reported as outside the range, unlike
    // in the single options above: see 9223372036854775808 after -G and 1e400 after -L. For -C,
    // 4294967301 is 2 to the power 32 plus 5 and would wrap to a plausible 5, and
    // -18446744073709551617 would wrap to -1.
    const rejected_case refused[] = {
        {{"-G", "-100001,-1"}, g},
        {{"-G", "-1,100001"}, g},
        {{"-G", "9223372036854775808,1"}, g},
        {{"-G", "1,-9223372036854775809"}, g},
        {{"-W", "-1,0"}, w},
        {{"-W", "0,2147483648"}, w},
        {{"-W", "0,18446744073709551616"}, w},
        {{"-L", "9.9e-10,1"}, l},
        {{"-L", "1,1.1e9"}, l},
        {{"-L", "1e400,1"}, l},
        {{"-C", "4294967301,-4"}, c},
        {{"-C", "2147483648"}, c},
        {{"-C", "1,-2147483648"}, c},
        {{"-C", "1,-1,-1,-18446744073709551617"}, c},
        {{"-C", "1,-1,-1,-1,-1,1,-1,-1,-1,-1,1,-1,-1,-1,-1,2147483648"}, c},
    };
    for (const rejected_case& r : refused) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        EXPECT_EXIT(parse_command_line(r.args), ::testing::ExitedWithCode(1), StartsWith(error_start(r.error)));
    }
}

TEST_F(CommandLine, ErrorsAndVersionStopAtTheFirstOneMet)
{
    // Options after -v are not read; an error before it ends the run first.
    EXPECT_EXIT(parse_command_line({"-v", "-Z"}), ::testing::ExitedWithCode(0), "^version 1\\.16\n$");
    // With the order reversed the bad option is met first, so the status is 1 and no version
    // appears.
    EXPECT_EXIT(parse_command_line({"-Z", "-v"}), ::testing::ExitedWithCode(1),
                StartsWith(error_start("\"-Z\" is not a valid argument")));
    // Help asked for prints the usage without an error line and with status 0, where an error
    // prints it with status 1.
    EXPECT_EXIT(parse_command_line({"-h", "-Z"}), ::testing::ExitedWithCode(0), StartsWith("* Usage :\n"));
}

TEST_F(CommandLine, UsageAfterAnErrorShowsTheOptionsReadSoFar)
{
    // The usage prints current values as the defaults, so it shows the 50 already stored when -Z
    // is met. The parentheses are escaped because this matcher takes a regular expression.
    EXPECT_EXIT(parse_command_line({"-X", "50", "-Z"}), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex("\n      -X <int>  Xdrop threshold score \\(default 50\\)\n"));
    // No seed option was read, so the patterns are still those the reset installed.
    EXPECT_EXIT(parse_command_line({"-X", "50", "-Z"}), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex("\\(default  \"###-#@-##@##,###--#-#--#-###\"\\)\n"));
}

TEST_F(CommandLine, FileNames)
{
    // File names may stand before and after options, and one file named twice counts as two
    // inputs.
    parse_command_line({fixture, "-d", "0", fixture});
    EXPECT_EQ(rp.gv_nb_files, 2);
    EXPECT_EQ(rp.file_names[0], fixture);
    EXPECT_EQ(rp.file_names[1], fixture);

    // "-" alone names standard input, which is not opened here.
    reset_run_parameters();
    parse_command_line({"-", "-r", "0"});
    EXPECT_EQ(rp.gv_nb_files, 1);
    EXPECT_EQ(rp.file_names[0], "-");
    EXPECT_EQ(rp.gp_strands, 0);

    // The name count in `rp` must return to zero, or the "-" read above would make the second name
    // below the third one.
    reset_run_parameters();
    // The third name is refused before it is opened, even when it names the same file.
    EXPECT_EXIT(parse_command_line({fixture, fixture, "/nonexistent-dir/third.fa"}), ::testing::ExitedWithCode(1),
                StartsWith(error_start("Too many files : \"/nonexistent-dir/third.fa\" is the third one ...")));
    // An input is tried while the command line is read, unlike the -o file, whose opening is
    // deferred.
    EXPECT_EXIT(parse_command_line({"/nonexistent-dir/in.fa"}), ::testing::ExitedWithCode(1),
                StartsWith(error_start("Can't open file \"/nonexistent-dir/in.fa\"")));
}

TEST_F(CommandLine, FileNameLengthLimit)
{
    // 16383 characters fit the name buffer (the system then cannot open such a
    // path); 16384 are refused before any opening.
    const std::string fits(16383, 'a');
    const std::string too_long(16384, 'a');
    EXPECT_EXIT(parse_command_line({fits}), ::testing::ExitedWithCode(1),
                StartsWith(error_start("Can't open file \"" + fits + "\"")));
    // The message quotes the first 64 characters followed by dots. Getting this error instead of
    // "Can't open file" shows that the length is tested first.
    EXPECT_EXIT(parse_command_line({too_long}), ::testing::ExitedWithCode(1),
                StartsWith(error_start("File name \"" + std::string(64, 'a') +
                                       "...\" is too long (16383 characters at most)")));
}

TEST_F(CommandLine, OutputFileIsOpenedOnlyOnRequest)
{
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // string literal.
    char path[] = "/tmp/vesk-cli-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    const std::string out = std::string(path) + "/out.txt";

    parse_command_line({"-o", out});
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "created while the command line was read";
    OpenOutputFile();
    ASSERT_NE(rp.gp_output, nullptr);
    // The stream writes to a temporary file, and the requested name appears only when
    // close_output_file succeeds.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "under its name before the output is complete";
    ASSERT_TRUE(close_output_file(rp.gp_output));
    // close_output_file receives the stream by itself, so the pointer in `rp` is cleared here; it
    // would otherwise refer to a closed stream.
    rp.gp_output = nullptr;
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
    unlink(out.c_str());
    rmdir(path);

    reset_run_parameters();
    OpenOutputFile();
    EXPECT_EQ(rp.gp_output, nullptr) << "no -o: standard output";

    // Parsing accepts the name even though its directory is missing; the failure belongs to
    // OpenOutputFile alone.
    parse_command_line({"-o", "/nonexistent-dir/out.txt"});
    EXPECT_EXIT(OpenOutputFile(), ::testing::ExitedWithCode(1),
                StartsWith(error_start("Can't create output file \"/nonexistent-dir/out.txt\"")));
}

// The check itself; the whole runs, with the input left intact, are end-to-end tests.
TEST_F(CommandLine, OutputNamingAnInputIsRefused)
{
    char path[] = "/tmp/vesk-cli-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    const std::string dir = path;
    const std::string input = dir + "/in.fa";
    FILE* file = fopen(input.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(">a\nACGT\n", file);
    fclose(file);
    // The link's target is relative and is resolved from the directory that holds the link.
    ASSERT_EQ(symlink("in.fa", (dir + "/link.fa").c_str()), 0);
    // A hard link is a second, equal name of the same file. Comparing or resolving paths cannot
    // reveal it; only the identity of the file itself can.
    ASSERT_EQ(link(input.c_str(), (dir + "/hard.fa").c_str()), 0);

    // Four ways to name one file: its own path, a path with a redundant step, a symbolic link and
    // a hard link.
    for (const std::string& out : {input, dir + "/./in.fa", dir + "/link.fa", dir + "/hard.fa"}) {
        SCOPED_TRACE(out);
        reset_run_parameters();
        // The input at risk is the second one, so a check of the first file name alone would not
        // pass.
        parse_command_line({fixture, input, "-o", out});
        // The message repeats the name as the user gave it, not the path it resolves to.
        EXPECT_EXIT(OpenOutputFile(), ::testing::ExitedWithCode(1),
                    StartsWith(error_start("Output file \"" + out + "\" is one of the input files")));
    }
    // The same name as an input that is not the same file is no input.
    reset_run_parameters();
    parse_command_line({fixture, "-o", dir + "/other.fa"});
    OpenOutputFile();
    ASSERT_NE(rp.gp_output, nullptr);
    // Discarding comes before fclose and drops the temporary file, so nothing appears as other.fa
    // and the directory can be removed below.
    discard_output_file();
    fclose(rp.gp_output);
    rp.gp_output = nullptr;

    for (const char* name : {"in.fa", "link.fa", "hard.fa"})
        unlink((dir + "/" + name).c_str());
    rmdir(path);
}

}  // namespace
