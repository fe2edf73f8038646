// The genome fuzz targets' common run. The primer set is fixed and made of
// short primers, so that random genomes hold many matches, products and
// overlaps; one primer is longer than 32 bases and some are degenerate.
#include "genome_harness.hpp"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "genome/amplicons.hpp"
#include "genome/genome_scan.hpp"
#include "primers/primer_file.hpp"

namespace {

const char primerText[] =
    ">amp1F\nACGTAC\n>amp1R\nGTTCAG\n"
    ">amp2F\nTTTTT\n>amp2R\nAAAAAA\n"
    ">amp3F\nCGNNA\n>amp3R\nRYGCA\n"
    ">amp4_altF\nGATTACAGATTACAGATTACAGATTACAGATTACAGATTACA\n>amp4_altR\nTGTA\n"
    ">amp5F\nGGGG\n>amp5B\nCCCC\n>amp5R\nGCGC\n"
    ">loneF\nACACAC\n";

PrimerSet primers;
const char *scratchDir = nullptr;

}  // namespace

void genome_harness_init() {
  std::vector<char> store;
  load_primers(primers, stream_over(reinterpret_cast<const uint8_t *>(primerText), sizeof primerText - 1, store));
  require(primers.numPrimers > 0, "the fixed primer set loads");
  scratchDir = make_scratch_folder("genome");
}

void genome_harness_run(const uint8_t *data, size_t size, const char *prefix) {
  if (size == 0) return;
  const uint8_t settings = data[size - 1];
  std::string genome(prefix);
  genome.append(reinterpret_cast<const char *>(data), size - 1);
  const bool skipVariants = settings & 1;
  const bool multiplx = settings & 2;
  const int ampMaxChoices[4] = {0, 12, 60, 220};
  const int ampMax = ampMaxChoices[(settings >> 2) & 3];
  FILE *out = (settings & 16) ? std::fopen("/dev/null", "w") : nullptr;
  omp_set_num_threads((settings & 32) ? 2 : 1);
  const int mismatchChoices[4] = {0, 0, 1, 2};  // placement with mismatches now and then
  const int mismatches = mismatchChoices[settings >> 6];

  // The stage writes its report into the current directory: run it in the
  // scratch directory, and come back (libFuzzer writes its files here).
  const int home = open(".", O_RDONLY | O_DIRECTORY);
  require(home >= 0 && chdir(scratchDir) == 0, "into the scratch directory");
  std::vector<char> store;
  const AmpliconOverlaps result =
      check_amplicons(stream_over(reinterpret_cast<const uint8_t *>(genome.data()), genome.size(), store), out,
                      primers, {ampMax, multiplx, skipVariants, mismatches});
  if (out) std::fclose(out);
  const std::vector<uint8_t> &overlaps = result.ampliconOverlaps;
  const std::vector<int32_t> &ampliconOf = result.ampliconOf;
  const int numAmplicons = result.numAmplicons;
  if (!overlaps.empty()) {
    require(numAmplicons > 0 && overlaps.size() == size_t(numAmplicons) * size_t(numAmplicons),
            "one overlap mark per pair of amplicons");
    for (int a = 0; a < numAmplicons; a++)
      for (int b = 0; b < numAmplicons; b++)
        require(overlaps[size_t(a) * numAmplicons + b] == overlaps[size_t(b) * numAmplicons + a],
                "overlap marks are symmetric");
  }
  for (int32_t a : ampliconOf) require(a >= -1 && a < numAmplicons, "amplicon of a primer in range");
  std::remove("overlap-report-1.txt");
  require(fchdir(home) == 0, "back from the scratch directory");
  close(home);
}
