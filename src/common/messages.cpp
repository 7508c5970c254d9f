#include "common/messages.h"

#include <cstdio>
#include <unistd.h>

std::atomic<int> progress_line_open{0};

void end_process(int status)
{
    fflush(nullptr);
    _exit(status);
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
    write_warning(text);
    end_process(exit_error);
}

void allocation_failed(const char* object, const char* function)
{
    close_progress_line();
    fprintf(stderr, "* Error : allocation failed \"%s\", function \"%s()\"\n", object, function);
    end_process(exit_error);
}

void fatal_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    end_process(exit_error);
}

void thread_creation_failed()
{
    fputs("* Error : \"cant create thread\"\n", stderr);
    fputs("please use mono-threaded vesk\n", stderr);
    end_process(exit_error);
}
