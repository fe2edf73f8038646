// Fuzz target: any bytes after a '>' as a FASTA genome, through the whole
// amplicon stage.
#include "genome_harness.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  genome_harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  genome_harness_run(data, size, ">");
  return 0;
}
