// Message forms shared by every subsystem, and the one way to end the process.
//
// All messages go to standard error. A progress line (dots without their final
// newline) may stand there; `progress_line_open` says so, and every writer below
// first ends that line, then clears the flag. Any thread may call these.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdarg>

extern std::atomic<int> progress_line_open;

// Removes an unfinished -o file, flushes standard output and standard error
// and ends the process at once, without running static destructors (other
// threads may still be working on shared data). The first thread to end the
// process (or to write a fatal message below) does so; any other waits for it.
[[noreturn]] void end_process(int status);

// For a harness that runs one phase many times in one process (fuzzing):
// every ending throws run_ended on the ending thread instead of ending the
// process. Only for code that runs on one thread.
struct run_ended {
    int status;
};
void throw_on_ending(bool on);

// Exit status of every error ending.
inline constexpr int exit_error = 1;

// "<text> \n" after a newline if a progress line is open, then a flush.
// `text` is the whole message, e.g. "* Warning : \"...\"".
void write_warning(const char* text);

// The same form, then the process ends with the error status.
[[noreturn]] void fatal_message(const char* text);

// "* Error : allocation failed \"<object>\", function \"<function>()\"\n".
// `function` is given without the parentheses.
[[noreturn]] void allocation_failed(const char* object, const char* function);

// printf-style text written as is (the reader's and the threads' own texts),
// then the process ends with the error status.
[[noreturn]] void fatal_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The whole number the environment variable `name` holds, or 0 when it is unset
// or empty; any value but a number of `unit` from 1 to `most` ends the run.
int64_t environment_count(const char* name, const char* unit, int64_t most);

// Ends the current progress line if one is open (used before any message).
void close_progress_line();

// Thread creation failure (`error` from pthread_create): the error line and
// advice on a line of their own, then the error ending.
[[noreturn]] void thread_creation_failed(int error);

// Makes an exception that no code catches (on any thread) end the run with an
// error message: an allocation message for std::bad_alloc.
void install_failure_handlers();
