// Loading a large primer file (100,000 primers in forward/reverse pairs with
// tags and some degenerate bases, written once to a temporary file), loading
// a 50,000-row scheme BED with its sequences (plain and gzip), and putting
// the tags on and off again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include <zlib.h>

#include "primers/primer_file.hpp"
#include "primers/scheme_file.hpp"
#include "primers/tags.hpp"

#include "../quiet_stderr.hpp"

namespace {

std::string make_primer_file(int numPrimers) {
  std::mt19937 rng(7);
  std::string text = ">tagF\nTCGTCGGCAGCGTCAGATGTGTATAAGAGACAG\n>tagR\nGTCTCGTGGGCTCGGAGATGTGTATAAGAGACAG\n";
  for (int i = 0; i < numPrimers; i++) {
    text += ">amplicon_" + std::to_string(i / 2) + (i % 2 ? "_RIGHT_R\n" : "_LEFT_F\n");
    int len = 18 + static_cast<int>(rng() % 13);
    for (int b = 0; b < len; b++) text += (rng() % 200 == 0) ? 'N' : "ACGT"[rng() % 4];
    text += '\n';
  }
  return text;
}

void BM_LoadPrimers(benchmark::State &state) {
  const int numPrimers = static_cast<int>(state.range(0));
  char path[] = "/tmp/bench-primers-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  std::string text = make_primer_file(numPrimers);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("short write");
  close(fd);

  // The loader reports counts on standard error; keep them off the results.
  QuietStderr quiet;  // until the end of the benchmark
  for (auto _ : state) {
    PrimerSet set;
    load_primers(set, std::fopen(path, "rb"));
    benchmark::DoNotOptimize(set.numPrimers);
    free_primers(set);
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["primers"] = numPrimers;
}
BENCHMARK(BM_LoadPrimers)->Arg(100000)->Unit(benchmark::kMillisecond);

// A tiling scheme BED of numRows rows (LEFT and RIGHT of numRows / 2
// amplicons of about 400 bases, every tenth amplicon with an alternate pair
// instead of a plain one), 7 columns.
std::string make_scheme_bed(int numRows) {
  std::mt19937 rng(11);
  std::string text = "# artic-bed-version v3.0\n";
  for (int i = 0; i < numRows; i++) {
    int amplicon = i / 2 + 1;
    bool right = i % 2;
    uint32_t start = static_cast<uint32_t>(amplicon) * 300 + (right ? 380 : 0);
    int len = 20 + static_cast<int>(rng() % 10);
    std::string name = "panel_" + std::to_string(amplicon) + (right ? "_RIGHT" : "_LEFT");
    if (amplicon % 10 == 0 && i % 4 >= 2) name += "_alt1";
    text += "chrom1\t" + std::to_string(start) + "\t" + std::to_string(start + static_cast<uint32_t>(len)) + "\t" + name +
            "\t" + std::to_string(amplicon % 2 + 1) + (right ? "\t-\t" : "\t+\t");
    for (int b = 0; b < len; b++) text += "ACGT"[rng() % 4];
    text += '\n';
  }
  return text;
}

std::string gzip_of(const std::string &text) {
  uLongf size = compressBound(text.size()) + 64;
  std::string out(size, '\0');
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Loading a scheme BED: detection, row checks, the name mapping and the set
// built from the rows. Argument 1 gzips the file first.
void BM_LoadSchemeBed(benchmark::State &state) {
  const int numRows = 50000;
  std::string text = make_scheme_bed(numRows);
  if (state.range(0)) text = gzip_of(text);
  char path[] = "/tmp/bench-scheme-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write a temporary file");
    return;
  }
  close(fd);
  QuietStderr quiet;  // until the end of the benchmark
  int loaded = 0;
  for (auto _ : state) {
    PrimerSet set;
    Scheme scheme;
    load_primer_file(set, scheme, std::fopen(path, "rb"), path);
    loaded = set.numPrimers;
    benchmark::DoNotOptimize(set.numPrimers);
    free_primers(set);
  }
  unlink(path);
  if (loaded != numRows) state.SkipWithError("the generated scheme did not load");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["rows"] = numRows;
}
BENCHMARK(BM_LoadSchemeBed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ApplyRemoveTags(benchmark::State &state) {
  const int numPrimers = static_cast<int>(state.range(0));
  std::string text = make_primer_file(numPrimers);
  FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  QuietStderr quiet;  // until the end of the benchmark
  PrimerSet set;
  load_primers(set, f);
  if (set.numPrimers != numPrimers) {
    state.SkipWithError("the generated file did not load");
    return;
  }
  for (auto _ : state) {
    apply_tags(set);
    remove_tags(set);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * numPrimers);
}
BENCHMARK(BM_ApplyRemoveTags)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
