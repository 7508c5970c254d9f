// Storage of large arrays read at random: the whole 2 MiB pages of a block go
// on huge pages where the system grants them, so that a random read does not
// also miss the address translation. The block's tail, past its last whole
// huge page, stays on ordinary pages: a huge page there would add up to 2 MiB
// of resident memory that the array never uses.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>

inline constexpr size_t huge_page_bytes = size_t{2} << 20;

// A block of at least `bytes` (free it with std::free); nullptr on failure.
inline void* allocate_huge_pages(size_t bytes)
{
    // posix_memalign, unlike aligned_alloc, takes a size that is not a
    // multiple of the alignment.
    constexpr size_t page = 4096;
    void* block = nullptr;
    if (posix_memalign(&block, huge_page_bytes, (bytes + page - 1) / page * page) != 0)
        return nullptr;
    if (bytes >= huge_page_bytes)
        madvise(block, bytes / huge_page_bytes * huge_page_bytes, MADV_HUGEPAGE);
    return block;
}
