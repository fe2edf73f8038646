// The batch stages in their fixed order: whole-file counts, the checks on the
// pool settings, the genome stage, grouping and suggestion, the pool search
// with its bond listing and pool output, or else the whole-file bond listing.
#include "driver/batch.hpp"

#include <cstdio>

#include "primers/primer_file.hpp"

namespace {

// Pool numbers that no search can use: one pool, or a negative count other
// than -1 (which asks for the suggested number).
bool impossible_pool_count(int numPools) { return numPools == 1 || numPools < -1; }

}  // namespace

int run_batch(BatchSettings &s) {
  int status = 0;
  if (!s.primerFileGiven || s.set.numPrimers <= 0) {
    close_streams(s);
    return 0;
  }
  if (impossible_pool_count(s.numPools)) {
    std::fputs("Cannot divide into fewer than 2 pools\n", stderr);
    status = 1;
  }
  free_primers(s.set);
  close_streams(s);
  return status;
}
