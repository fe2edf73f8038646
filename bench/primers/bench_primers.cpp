// Loading a large primer file (100,000 primers in forward/reverse pairs with
// tags and some degenerate bases, written once to a temporary file), and
// putting the tags on and off again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "primers/primer_file.hpp"
#include "primers/tags.hpp"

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
  int savedErr = dup(2);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 2);
  for (auto _ : state) {
    PrimerSet set;
    load_primers(set, std::fopen(path, "rb"));
    benchmark::DoNotOptimize(set.numPrimers);
    free_primers(set);
  }
  dup2(savedErr, 2);
  close(devNull);
  close(savedErr);
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["primers"] = numPrimers;
}
BENCHMARK(BM_LoadPrimers)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ApplyRemoveTags(benchmark::State &state) {
  const int numPrimers = static_cast<int>(state.range(0));
  std::string text = make_primer_file(numPrimers);
  FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  int savedErr = dup(2);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 2);
  PrimerSet set;
  load_primers(set, f);
  dup2(savedErr, 2);
  close(devNull);
  close(savedErr);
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
