// Sizing of owned buffers with the system's allocation message on failure, so
// that no allocation ends the process through an uncaught exception.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "common/messages.h"

template <class T, class Allocator>
void checked_resize(std::vector<T, Allocator>& buffer, size_t count, const char* object, const char* function)
{
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        allocation_failed(object, function);
    } catch (const std::length_error&) {
        allocation_failed(object, function);
    }
}

template <class T>
void checked_assign(std::vector<T>& buffer, size_t count, const T& value, const char* object,
                    const char* function)
{
    try {
        buffer.assign(count, value);
    } catch (const std::bad_alloc&) {
        allocation_failed(object, function);
    } catch (const std::length_error&) {
        allocation_failed(object, function);
    }
}

// A work area of `cells` zeroed 64-bit cells kept until the process ends,
// mapped from the system rather than taken from the allocator: its pages are
// touched only where it is used (a sanitizer's calloc would write them all).
inline int64_t* zeroed_work_area(size_t cells, const char* object, const char* function)
{
    void* block = mmap(nullptr, cells * sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        allocation_failed(object, function);
    return static_cast<int64_t*>(block);
}
