// The index of one seed on the indexed chunk.
//
// For every keycode, the window END positions (window start + span) that carry
// it, strictly increasing. With N = 2^weight, feature->keycode_first[seed] has
// N + 1 entries and the positions lie in `listcompress`, in one of two forms:
//   dense  (keycode_first_list_nb[seed] == keycode_list_max): the runs of
//          keycodes 0, 1, ... back to back; the run of k is
//          [keycode_first[k], keycode_first[k + 1]) and keycode_first[N] is the
//          number of positions + 1 (the last run covers the closing -1);
//   sparse (fewer keycodes met): each met keycode's run, in order of first
//          meeting, closed by -1 (a trimmed keycode keeps the -1 alone);
//          keycode_first is -1 for a keycode not met, -2 for an excluded one.
// A reader stops at a negative entry or at the run's end, whichever comes first.
// listcompress_padding entries of -1 follow the last run, so a reader may look
// a few entries past a run's end (prefetching) without leaving the array.
//
// Low-complexity keycodes are never indexed: for weight >= 12 those of windows
// holding one base at every weighted position, for weight >= 16 also those of
// windows holding bases of one pair ({A,C}, {A,G}, ...). Over-represented
// keycodes are trimmed by -t (whole occurrence classes, nb_keys_removed).
//
// The key-space tables belong to the feature and are reused by its next build
// of the same seed; listcompress belongs to the caller. Strand worker only;
// the builds of different seeds of one feature may run side by side.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/huge_pages.h"
#include "seeds/feature.h"
#include "seeds/record_group.h"

inline constexpr int64_t listcompress_padding = 16;

// Storage of large arrays read at random (the compressed lists): blocks of
// 2 MiB or more on huge pages (common/huge_pages.h).
template <class T>
struct huge_page_allocator {
    using value_type = T;
    huge_page_allocator() = default;
    template <class U>
    huge_page_allocator(const huge_page_allocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        void* block = bytes < huge_page_bytes ? std::malloc(bytes) : allocate_huge_pages(bytes);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }
    // The builder writes every entry: a resize leaves them unwritten rather
    // than making a pass of its own over fresh pages.
    template <class U>
    void construct(U* entry) noexcept
    {
        ::new (static_cast<void*>(entry)) U;
    }
    template <class U>
    bool operator==(const huge_page_allocator<U>&) const noexcept
    {
        return true;
    }
};

// The compressed lists of one seed (listcompress); resize leaves new entries
// unwritten.
template <class pos_t>
using position_list = std::vector<pos_t, huge_page_allocator<pos_t>>;

// Builds the index of seed `seed` on S[0, L) into f's tables and listcompress.
// pos_t is int32_t or int64_t; int32_t needs L < INT32_MAX. With `ranges` > 1
// the windows are split into as many ranges, counted and placed side by side
// on the run's worker threads; the index is the same.
template <class pos_t>
void CreateKeyList(const uint8_t* S, int64_t L, int64_t seed, position_list<pos_t>& listcompress, feature* f,
                   int64_t ranges = 1);

// The same index on the virtual sequence of a group of records: window ends
// are virtual positions, each record's keycodes counted and trimmed by -t as
// in its own build, and no window crosses a record's end.
template <class pos_t>
void CreateGroupKeyList(const record_group& g, int64_t seed, position_list<pos_t>& listcompress, feature* f);

// The occurrence class of a keycode seen `count` times: the smallest c >= 0
// with count <= 2^(c + 1) - 1.
int occurrence_class(int64_t count);
