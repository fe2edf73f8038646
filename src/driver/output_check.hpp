// The outputs of a batch run checked together before any long work: none may
// be a file the run reads or a file another output of the run writes, and each
// table, report and summary must be writable where it is named.
#pragma once

#include <string>

#include "driver/options.hpp"

// Refuses an output file that is the primer file or the genome being read:
// prints "Refusing to write to <path>: it is the primer file" (or "the
// genome") and returns true. "-" (standard output) is never refused.
bool output_is_an_input(const std::string &path, const BatchSettings &settings);

// Checks every output the settings name, with `numPools` pool files when the
// pools go to files (0: none, or their number not known yet). Returns true
// after the first refusal's message:
// "Refusing to write to <path>: it is the primer file" (or "the genome"),
// "Refusing to write to <path>: <option> writes it too" for two outputs on one
// file, "Could not write to <path>" for a table, report or summary that
// cannot be created there.
bool outputs_refused(const BatchSettings &settings, int numPools);
