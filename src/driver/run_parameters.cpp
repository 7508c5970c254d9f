/*
 * Defines the single global parameter record that the run's phases share.
 */
#include "driver/run_parameters.h"

run_parameters rp;
