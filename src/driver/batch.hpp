// The batch run: the fixed order of stages that a command-line run drives on
// the loaded primer set, each guarded by its option.
#pragma once

#include "driver/options.hpp"

// Runs the batch stages on settings read by read_arguments and releases
// everything. Returns the exit status.
int run_batch(BatchSettings &settings);
