// Fuzz target: one genome written both as FASTA and as .2bit must give the
// same amplicon stage: the same products at the same positions (both counted
// from 1 for people), the same reports and overlap marks. The bytes
// describe the genome: each byte is a base (low two bits), except that a
// byte with bits 2-6 all set starts a run of N, and 0xFF starts a new
// sequence. The last byte sets the line width of the FASTA file and the
// number of scan threads.
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "genome/amplicons.hpp"
#include "primers/primer_file.hpp"

namespace {

const char primerText[] =
    ">amp1F\nACGTAC\n>amp1R\nGTTCAG\n"
    ">amp2F\nTTTTT\n>amp2R\nAAAAAA\n"
    ">amp3F\nCGNNA\n>amp3R\nRYGCA\n"
    ">amp4F\nGGGG\n>amp4B\nCCCC\n>amp4R\nGCGC\n";

PrimerSet primers;
const char *scratchDir = nullptr;

std::string as_fasta(const std::vector<NamedSequence> &seqs, size_t width) {
  std::string out;
  for (size_t k = 0; k < seqs.size(); k++) {
    out += ">" + seqs[k].name + " generated\n";
    for (size_t i = 0; i < seqs[k].bases.size(); i += width) out += seqs[k].bases.substr(i, width) + "\n";
  }
  return out;
}

struct StageResult {
  std::string products;  // the locations lines
  std::vector<uint8_t> overlaps;
  std::vector<int32_t> ampliconOf;
  int numAmplicons = 0;
};

StageResult run_stage(const std::string &genome) {
  StageResult r;
  char *text = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&text, &length);
  require(out != nullptr, "open_memstream");
  std::vector<char> store;
  AmpliconOverlaps result = check_amplicons(
      stream_over(reinterpret_cast<const uint8_t *>(genome.data()), genome.size(), store), out, primers, {});
  std::fclose(out);  // leaves the text in place
  r.overlaps = std::move(result.ampliconOverlaps);
  r.ampliconOf = std::move(result.ampliconOf);
  r.numAmplicons = result.numAmplicons;
  r.products.assign(text, length);
  std::free(text);
  std::remove("overlap-report-1.txt");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::vector<char> store;
  load_primers(primers, stream_over(reinterpret_cast<const uint8_t *>(primerText), sizeof primerText - 1, store));
  require(primers.numPrimers > 0, "the fixed primer set loads");
  scratchDir = make_scratch_folder("formats");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[size - 1];
  std::vector<NamedSequence> seqs(1, {"chr1", ""});
  for (size_t i = 0; i + 1 < size; i++) {
    const uint8_t b = data[i];
    if (b == 0xFF) {
      if (seqs.size() < 16) seqs.push_back({"chr" + std::to_string(seqs.size() + 1), ""});
    } else if ((b & 0x7C) == 0x7C) {
      seqs.back().bases.append(1 + (b & 3) + (b >> 7) * 8, 'N');
    } else {
      seqs.back().bases.push_back("TCAG"[b & 3]);
    }
  }
  omp_set_num_threads((settings & 1) ? 2 : 1);
  const size_t width = 1 + (settings >> 1);

  const int home = open(".", O_RDONLY | O_DIRECTORY);
  require(home >= 0 && chdir(scratchDir) == 0, "into the scratch directory");
  const StageResult fromFasta = run_stage(as_fasta(seqs, width));
  const StageResult from2bit = run_stage(two_bit_file(seqs));
  require(fchdir(home) == 0, "back from the scratch directory");
  close(home);

  require(fromFasta.numAmplicons == from2bit.numAmplicons, "the same amplicons");
  require(fromFasta.ampliconOf == from2bit.ampliconOf, "the same amplicon of every primer");
  require(fromFasta.overlaps == from2bit.overlaps, "the same overlap marks from both formats");
  require(fromFasta.products == from2bit.products, "the same products from both formats, at the same positions");
  return 0;
}
