#include "common/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <unistd.h>

#include "common/output_file.h"

std::atomic<int> progress_line_open{0};

namespace {

std::atomic<bool> ending{false};
thread_local bool ending_here = false;
bool ending_throws = false;

// The first ending of the run writes its message and ends the process; a
// thread that meets an error meanwhile waits for that, so that the run
// reports one error. Standard error stays locked to the ending thread, so
// that no progress dot follows the message.
void claim_ending()
{
    if (ending_here || ending_throws)
        return;
    if (ending.exchange(true))
        for (;;)
            pause();
    ending_here = true;
    flockfile(stderr);
}

}  // namespace

void end_process(int status)
{
    claim_ending();
    discard_output_file();
    // Not every stream: a thread may be ending from inside a write to a
    // stream of its own, and flushing them all would wait for one another.
    fflush(stdout);
    fflush(stderr);
    if (ending_throws)
        throw run_ended{status};
    _exit(status);
}

void throw_on_ending(bool on)
{
    ending_throws = on;
}

void close_progress_line()
{
    if (progress_line_open.exchange(0, std::memory_order_relaxed))
        fputc('\n', stderr);
}

void write_warning(const char* text)
{
    close_progress_line();
    fputs(text, stderr);
    fputs(" \n", stderr);
    fflush(nullptr);
    progress_line_open.store(0, std::memory_order_relaxed);
}

void fatal_message(const char* text)
{
    claim_ending();
    close_progress_line();
    fputs(text, stderr);
    fputs(" \n", stderr);
    end_process(exit_error);
}

void allocation_failed(const char* object, const char* function)
{
    claim_ending();
    close_progress_line();
    fprintf(stderr, "* Error : allocation failed \"%s\", function \"%s()\"\n", object, function);
    end_process(exit_error);
}

void fatal_printf(const char* format, ...)
{
    claim_ending();
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    end_process(exit_error);
}

void thread_creation_failed(int error)
{
    claim_ending();
    close_progress_line();
    fputs("* Error : \"cant create thread\"\n", stderr);
    fprintf(stderr,
            "the system refused one more thread (%s): give vesk fewer threads with -P (-P 1 runs on one), "
            "or raise the limit on processes (ulimit -u)\n",
            strerror(error));
    end_process(exit_error);
}

namespace {

// An exception that leaves any thread ends up here: an allocation that the
// code does not check itself (a container growing) fails this way.
[[noreturn]] void end_on_uncaught_exception()
{
    try {
        if (std::current_exception())
            std::rethrow_exception(std::current_exception());
    } catch (const std::bad_alloc&) {
        allocation_failed("memory", "operator new");
    } catch (const std::length_error&) {
        allocation_failed("memory", "operator new");
    } catch (...) {
    }
    fatal_message("* Error : \"internal error: unexpected exception\"");
}

}  // namespace

void install_failure_handlers()
{
    std::set_terminate(end_on_uncaught_exception);
}

int64_t environment_count(const char* name, const char* unit, int64_t most)
{
    const char* given = getenv(name);
    if (given == nullptr || *given == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long n = strtol(given, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > most) {
        char text[200];
        snprintf(text, sizeof text, "* Error : \"%.40s must be a number of %.20s from 1 to %ld (it is %.40s)\"", name,
                 unit, static_cast<long>(most), given);
        fatal_message(text);
    }
    return n;
}
