// Sizing of owned buffers with the system's allocation message on failure, so
// that no allocation ends the process through an uncaught exception.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "common/messages.h"

template <class T>
void checked_resize(std::vector<T>& buffer, size_t count, const char* object, const char* function)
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
