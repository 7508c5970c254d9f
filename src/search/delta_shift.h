// The order in which the neighbour search visits the diagonals around a hit.
#pragma once

// Builds rp.gv_delta_shift from rp.delta once; a second call does nothing.
void initialise_deltashift();
