/*
 * Holds the single definition of `rp`, constructed with its defaults before main runs.
 */
#include "common/run_parameters.h"

run_parameters rp;
