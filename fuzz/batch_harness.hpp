// The batch targets' common run: a whole batch run in-process, as the program
// runs it from its command line, with a short pool search.
#pragma once

#include <string>
#include <vector>

// Reads `args` (the program's name first) and runs the batch; returns its
// exit status, which must be 0 or 1 (a broken invariant otherwise).
int run_batch_in_process(std::vector<std::string> args);
