// The command line: options into run_parameters, the one or two file names,
// the usage text, the version line and command-line errors.
#pragma once

// Reads every argument; ends the run on an error, -h and -v.
void ParseCommandLine(int argc, char** argv);

// Opens the -o file, once the whole command line is accepted (so an option
// error never truncates a user's file). Ends the run if it cannot be created.
void OpenOutputFile();

// "* Error : \" <a><b><c> \"\n", then the usage text; ends the run.
[[noreturn]] void CommandLineError(const char* a, const char* b, const char* c);
[[noreturn]] void Usage();
[[noreturn]] void PrintVersion();
// The usage text alone (with the defaults in force), to standard error.
void WriteUsageText();
