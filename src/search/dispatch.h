// Handing closed tuple lists of a feature's chain to ProcessChain.
//
// The scan appends lists after tl_last; the chain thread (chain_thread.h),
// handed the scan's position and last list every 32768 positions, takes the
// lists that can no longer grow. It works on that hand-over (chain_scan_pos,
// chain_tl_last in the feature): it never goes past that last list and only
// takes lists whose tuples all end more than rho_delta_window before that
// position, which the scan can no longer reach.
#pragma once

#include <cstdint>

#include "seeds/feature.h"

// S1/L1: the indexed sequence, S2/L2: the scanned one. With `final` every list
// is processed and the chain is left with its head list only (strand worker,
// no chain thread running); otherwise the snapshot rules above apply.
void DispatchChains(const uint8_t* S1, int64_t L1, const uint8_t* S2, int64_t L2, bool final, feature* f);
