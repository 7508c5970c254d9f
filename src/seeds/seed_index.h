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
// of the same seed; listcompress belongs to the caller. Strand worker only.
#pragma once

#include <cstdint>
#include <vector>

#include "seeds/feature.h"

inline constexpr int64_t listcompress_padding = 16;

// Builds the index of seed `seed` on S[0, L) into f's tables and listcompress.
// pos_t is int32_t or int64_t; int32_t needs L < INT32_MAX.
template <class pos_t>
void CreateKeyList(const uint8_t* S, int64_t L, int64_t seed, std::vector<pos_t>& listcompress, feature* f);

// The occurrence class of a keycode seen `count` times: the smallest c >= 0
// with count <= 2^(c + 1) - 1.
int occurrence_class(int64_t count);
