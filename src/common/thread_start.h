// Thread creation for every thread vesk starts. Each thread gets a stack of
// a fixed size: by default the C library gives threads the process's stack
// limit (ulimit -s), which may be too small for a worker's frames, or, under
// ThreadSanitizer, for its thread-local state alone.
#pragma once

#include <pthread.h>

#include <cstddef>

inline constexpr size_t thread_stack_size = size_t{8} << 20;

// pthread_create with that stack size; returns its status.
inline int start_thread_with_stack(pthread_t* thread, void* (*body)(void*), void* arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return pthread_create(thread, nullptr, body, arg);
    pthread_attr_setstacksize(&attr, thread_stack_size);
    const int status = pthread_create(thread, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return status;
}
