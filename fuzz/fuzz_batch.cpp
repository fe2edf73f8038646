// Fuzz target: a whole batch run in-process. The input is a primer file, a
// genome (after a NUL byte; none when absent) and four trailing option bytes
// that choose the options: counts, bonds, deltaG settings and model, the
// genome check (with mismatches), pools and their output, balance, the tables
// and the visual report. The pool search is bounded by moves, not time.
// A primer file that starts with the gzip magic (1f 8b) is written as gzip
// of the text after it (a gzip stream always holds NUL bytes, which would end
// the primer part), one member per piece between further magic pairs.
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch_harness.hpp"
#include "fuzz_support.hpp"

namespace {

const char *scratchDir = nullptr;

// The primer file as written: the text itself, or its gzip form when it
// starts with the gzip magic (see above).
std::string primer_file_bytes(const std::string &text) {
  const std::string magic = "\x1f\x8b";
  if (text.compare(0, 2, magic) != 0) return text;
  std::string bytes;
  size_t from = 2;
  for (;;) {
    const size_t next = text.find(magic, from);
    bytes += gzip_member(text.substr(from, next == std::string::npos ? std::string::npos : next - from));
    if (next == std::string::npos) return bytes;
    from = next + 2;
  }
}

// Every file the run may have left in the scratch folder.
void clear_scratch() {
  for (const char *name : {"p.fa", "g.fa", "mx.txt", "pool-1.txt", "pool-2.txt", "pool-3.txt", "pool-4.txt",
                           "pool-5.txt", "overlap-report-1.txt", "pools.tsv", "amplicons.bed", "bonds.tsv",
                           "summary.json", "report.html", "scheme.bed"})
    std::remove(name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  scratchDir = make_scratch_folder("batch");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint8_t *opt = data + size - 4;
  std::string text(reinterpret_cast<const char *>(data), size - 4);
  size_t nul = text.find('\0');
  std::string primers = text.substr(0, nul);
  std::string genome = nul == std::string::npos ? "" : text.substr(nul + 1);

  const int home = open(".", O_RDONLY | O_DIRECTORY);
  require(home >= 0 && chdir(scratchDir) == 0, "into the scratch directory");
  write_file("p.fa", primer_file_bytes(primers));
  std::vector<std::string> args = {"ambrel"};
  if (opt[0] & 1) args.push_back("--counts");
  if (opt[0] & 2) args.push_back("--self-omit");
  if (opt[0] & 4) args.push_back("--print-bonds=" + std::to_string(static_cast<int8_t>(opt[1]) / 8));
  if (opt[0] & 8) {
    static const char *dg[] = {"--dg", "--dg=330,1.5", "--dg=310,0,,0.8", "--dg=300,3,50,0.2"};
    args.push_back(dg[opt[1] & 3]);
    if (opt[3] & 128) args.push_back("--dg-model=duplex");
  }
  if (opt[1] & 4) args.push_back("--balance");
  if (opt[0] & 16) args.push_back("--suggest-pools");
  if (!genome.empty() && (opt[0] & 32)) {
    write_file("g.fa", genome);
    args.push_back("--genome=g.fa");
    static const char *ampMax[] = {"--amp-max=0", "--amp-max=60", "--amp-max=220", "--amp-max=400"};
    args.push_back(ampMax[(opt[2] >> 4) & 3]);
    if (opt[2] & 64) args.push_back("--scan-variants");
    if (opt[2] & 128) args.push_back("--multiplx=mx.txt");
    if (opt[3] & 128) args.push_back("--mismatches=1");
  }
  // Pools: none, the suggested number, or 2 to 5, with no file, standard
  // output or files; sometimes a maximum group count.
  const int poolChoice = opt[3] & 7;
  if (poolChoice == 1) {
    args.push_back("--pools");
  } else if (poolChoice >= 2 && poolChoice <= 5) {
    static const char *outputs[] = {"", ",0,-", ",0,pool-"};
    args.push_back("--pools=" + std::to_string(poolChoice) + outputs[(opt[3] >> 3) % 3]);
  }
  // A maximum with pools forced by "@N:" names may stop the program with the
  // abort signal, as designed (the random start cannot place them): kept apart.
  if ((opt[3] & 32) && primers.find('@') == std::string::npos)
    args.push_back("--max-count=" + std::to_string(1 + (opt[2] & 15)));
  if (opt[3] & 64) {
    for (const char *table : {"--pool-table=pools.tsv", "--amplicons-bed=amplicons.bed", "--bonds-table=bonds.tsv",
                              "--summary-json=summary.json", "--report=report.html"})
      args.push_back(table);
    if (primers.find('\t') != std::string::npos) args.push_back("--scheme-out=scheme.bed");  // a scheme BED, maybe
  }
  args.push_back("--seedless");
  args.push_back("p.fa");
  if (opt[0] & 64) args.push_back("extra");  // ignored with its message
  omp_set_num_threads((opt[0] & 128) ? 2 : 1);

  run_batch_in_process(args);
  clear_scratch();
  require(fchdir(home) == 0, "back to the working directory");
  close(home);
  return 0;
}
