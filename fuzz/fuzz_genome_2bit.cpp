// Fuzz target: any bytes as a genome file (a .2bit file unless its first byte
// marks FASTA), through the whole amplicon stage with two scan threads or one.
#include "genome_harness.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  genome_harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  genome_harness_run(data, size, "");
  return 0;
}
