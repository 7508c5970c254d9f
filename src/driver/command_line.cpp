#include "driver/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "common/messages.h"
#include "common/output_file.h"
#include "common/run_parameters.h"
#include "driver/option_table.h"
#include "driver/scoring_matrix.h"
#include "seeds/seed_patterns.h"

namespace {

// Chunk-order function of each sort mode (tens digit of -s): 0 none, 1 first
// chunk, 2 second chunk, 3 chunk pair.
constexpr int64_t chunk_order_of_mode[9] = {0, 0, 0, 0, 1, 2, 2, 2, 3};

// File names are kept in buffers of this size, terminator included.
constexpr size_t file_name_buffer = 16384;
// How much of a rejected long name the error shows.
constexpr size_t shown_name_prefix = 64;

[[noreturn]] void option_error(const char* option, const char* what)
{
    CommandLineError("\"", option, what);
}

// Base-10 signed 64-bit from the start of `text`; false when no number starts it
// or the number overflows. Characters after the number are ignored.
bool to_integer(const char* text, int64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    value = v;
    return true;
}

int64_t read_integer(const option_spec& entry, const char* option, const char* text)
{
    int64_t value = 0;
    if (!to_integer(text, value))
        option_error(option, "\" is not followed by an integer or by an integer outside the range");
    // As unsigned, every negative number lies above the range.
    const auto u = static_cast<uint64_t>(value);
    if (u < static_cast<uint64_t>(entry.int_min) || u > static_cast<uint64_t>(entry.int_max))
        option_error(option, "\" is followed by an integer outside the range");
    return value;
}

// A value with no number at its start is refused like a range error: read as 0
// it would silently turn a filter or a threshold off. NaN fails the range test.
double read_real(const option_spec& entry, const char* option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    if (errno == ERANGE || end == text)
        option_error(option, "\" is not followed by a double");
    if (!(value >= entry.real_min && value <= entry.real_max))
        option_error(option, "\" is followed by a double outside the range");
    return value;
}

// "<int>,<int>" as "%ld,%ld" reads it (blanks and a sign before each
// number, anything after the second ignored); a number beyond 64 bits is
// outside the range.
void read_int_pair(const option_spec& entry, const char* option, const char* text, int64_t& a, int64_t& b)
{
    char* end = nullptr;
    errno = 0;
    const long long first = strtoll(text, &end, 10);
    bool overflow = errno == ERANGE;
    if (end == text || *end != ',')
        option_error(option, "\" is not followed by an <int>,<int>");
    const char* rest = end + 1;
    errno = 0;
    const long long second = strtoll(rest, &end, 10);
    overflow = overflow || errno == ERANGE;
    if (end == rest)
        option_error(option, "\" is not followed by an <int>,<int>");
    if (overflow || first < entry.int_min || first > entry.int_max || second < entry.int_min ||
        second > entry.int_max)
        option_error(option, "\" is followed by integers  outside the range");
    a = first;
    b = second;
}

void read_real_pair(const option_spec& entry, const char* option, const char* text)
{
    double first = 0, second = 0;
    if (sscanf(text, "%lf,%lf", &first, &second) != 2)
        option_error(option, "\" is not followed by an <real>,<real>");
    auto inside = [&](double v) { return v >= entry.real_min && v <= entry.real_max; };
    if (!inside(first) || !inside(second))
        option_error(option, "\" is followed by integers outside the range");
    rp.*entry.real_field = first;
    rp.*entry.real_field2 = second;
}

void read_sort(const option_spec& entry, const char* option, const char* text)
{
    const int64_t value = read_integer(entry, option, text);
    if (value % 10 == 9)
        option_error(option, "\" is followed by integers outside the range");
    rp.gp_sort = value;
    rp.gp_sort_mode = value / 10;
    rp.gp_sort_key = value % 10;
    rp.gp_chunk_order = chunk_order_of_mode[rp.gp_sort_mode];
}

void read_gaps(const option_spec& entry, const char* option, const char* text)
{
    int64_t open = 0, extend = 0;
    read_int_pair(entry, option, text, open, extend);
    if (open > 0 || extend > 0) {
        write_warning("* Warning : \"gaps costs are converted into negative values\"");
        open = -llabs(open);
        extend = -llabs(extend);
    }
    rp.gp_gap_open = open;
    rp.gp_gap_extend = extend;
}

// Pieces between commas, each an integer: 1 to 4 of them (costs) or 16 (the
// A/C/G/T block, row = first sequence). Costs are 32-bit and keep their
// magnitude under the sign conversions, so INT32_MIN is refused too.
void read_costs(const char* option, const char* text)
{
    int64_t values[16];
    int count = 0;
    for (const char* piece = text;; count++) {
        if (count == 16)
            CommandLineError(" -\"", option, "\" has too many arguments");
        if (!to_integer(piece, values[count]) || values[count] < -INT32_MAX || values[count] > INT32_MAX)
            option_error(option, "\" is not followed by a list of integers");
        const char* comma = strchr(piece, ',');
        if (comma == nullptr)
            break;
        piece = comma + 1;
    }
    count++;
    if (count == 16)
        SetFullMatrix(values);
    else if (count <= 4)
        SetShortCosts(values, count);
    else
        CommandLineError(" -\"", option, "\" has an incorrect number of arguments");
}

void add_file_name(const char* name)
{
    if (rp.gv_nb_files == 2)
        CommandLineError("Too many files : \"", name, "\" is the third one ...");
    if (strlen(name) >= file_name_buffer) {
        const std::string prefix(name, shown_name_prefix);
        CommandLineError("File name \"", prefix.c_str(), "...\" is too long (16383 characters at most)");
    }
    // "-" is standard input. A named pipe is not opened here: its writer would
    // meet no reader once it is closed again.
    struct stat st;
    const bool fifo = stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
    if (strcmp(name, "-") != 0 && !fifo) {
        FILE* file = fopen(name, "r");
        if (file == nullptr)
            CommandLineError("Can't open file \"", name, "\"");
        fclose(file);
    }
    rp.file_names[rp.gv_nb_files++] = name;
}

const char* missing_value_text(option_kind kind)
{
    switch (kind) {
    case option_kind::output:
        return "\" found without filename";
    case option_kind::pattern:
        return "\" found without motif";
    default:
        return "\" found without argument";
    }
}

void apply_option(const option_spec& entry, const char* option, const char* value)
{
    switch (entry.kind) {
    case option_kind::help:
        Usage();
    case option_kind::version:
        PrintVersion();
    case option_kind::flag:
        rp.*entry.int_field = 1;
        break;
    case option_kind::integer:
        rp.*entry.int_field = read_integer(entry, option, value);
        break;
    case option_kind::real:
        rp.*entry.real_field = read_real(entry, option, value);
        break;
    case option_kind::int_pair:
        read_int_pair(entry, option, value, rp.*entry.int_field, rp.*entry.int_field2);
        break;
    case option_kind::gaps:
        read_gaps(entry, option, value);
        break;
    case option_kind::real_pair:
        read_real_pair(entry, option, value);
        break;
    case option_kind::sort:
        read_sort(entry, option, value);
        break;
    case option_kind::matrix:
        SelectBuiltinMatrix(read_integer(entry, option, value));
        break;
    case option_kind::costs:
        read_costs(option, value);
        break;
    case option_kind::output:
        // An empty name can never be created; refusing it now keeps "no name
        // stored" meaning standard output.
        if (value[0] == '\0')
            CommandLineError("Can't create output file \"", value, "\"");
        rp.gp_output_name = value;
        break;
    case option_kind::pattern:
        ParseSeedOption(option, value, CommandLineError);
        break;
    }
}

bool takes_value(option_kind kind)
{
    return kind != option_kind::help && kind != option_kind::version && kind != option_kind::flag;
}

}  // namespace

void ParseCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (argument[0] != '-' || strcmp(argument, "-") == 0) {
            add_file_name(argument);
            continue;
        }
        const option_spec* entry = find_option(argument);
        if (entry == nullptr)
            CommandLineError("\"", argument, "\" is not a valid argument");
        const char* value = nullptr;
        if (takes_value(entry->kind)) {
            if (i + 1 >= argc)
                option_error(argument, missing_value_text(entry->kind));
            value = argv[++i];
        }
        apply_option(*entry, argument, value);
    }
}

void OpenOutputFile()
{
    if (rp.gp_output_name.empty())
        return;
    // Writing over an input would destroy it before it is read: the same
    // file under any name (another path, a symbolic or a hard link) is refused.
    struct stat output {};
    if (stat(rp.gp_output_name.c_str(), &output) == 0) {
        for (int64_t k = 0; k < rp.gv_nb_files; k++) {
            struct stat input {};
            if (stat(rp.file_names[k].c_str(), &input) == 0 && input.st_dev == output.st_dev &&
                input.st_ino == output.st_ino)
                CommandLineError("Output file \"", rp.gp_output_name.c_str(), "\" is one of the input files");
        }
    }
    rp.gp_output = open_output_file(rp.gp_output_name.c_str());
    if (rp.gp_output == nullptr)
        CommandLineError("Can't create output file \"", rp.gp_output_name.c_str(), "\"");
}

void CommandLineError(const char* a, const char* b, const char* c)
{
    fputs("* Error : ", stderr);
    fputs("\" ", stderr);
    fputs(a, stderr);
    fputs(b, stderr);
    fputs(c, stderr);
    fputs(" \"\n", stderr);
    WriteUsageText();
    end_process(exit_error);
}
