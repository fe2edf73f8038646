// Speed of the deltaG hot paths: pair_dG on 20-30 base primers in the plain and
// the four-plane path in both widths, the whole-file range table, and the
// program's --dg --counts run on a generated file.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_panels.hpp"
#include "primers/primer.hpp"
#include "primers/primer_set.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/dg_pool_table.hpp"
#include "thermo/dg_reports.hpp"
#include "thermo/pair_dg.hpp"

namespace {

using thermo_bench::random_primers;
using thermo_bench::ScratchFile;

template <class W>
void BM_pair_dG(benchmark::State &state) {
  const bool four = state.range(0);
  const auto table = build_dg_table(DGParams{});
  std::vector<Primer<W>> forward, reversed;
  for (const std::string &s : random_primers(256, 11)) {
    Primer<W> f = encode_primer<W>(s.data(), s.size());
    forward.push_back(four ? to_four_plane(f) : f);
    reversed.push_back(reverse_primer(f));
  }
  size_t k = 0;
  for (auto _ : state) {
    const size_t i = k & 255, j = (k * 7 + 3) & 255;
    benchmark::DoNotOptimize(pair_dG(*table, forward[i], reversed[j]));
    k++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pair_dG<uint64_t>)->Arg(0)->Arg(1)->ArgName("fourPlane");
BENCHMARK(BM_pair_dG<u128>)->Arg(0)->Arg(1)->ArgName("fourPlane");

PrimerSet random_set(int n) {
  PrimerSet set;
  std::string text;
  const auto seqs = random_primers(n, 5);
  for (const std::string &s : seqs) {
    Primer64 f = encode_primer<uint64_t>(s.data(), s.size());
    set.narrow.forward.push_back(f);
    set.narrow.reversed.push_back(reverse_primer(f));
    set.tagIndex.push_back(-1);
    set.names.push_back("p");
  }
  set.numPrimers = n;
  set.maxLen = 30;
  return set;
}

// The whole-file range table on n primers with 2 threads (pair_dG and pair_score
// for every pair).
void BM_count_dg_ranges(benchmark::State &state) {
  const PrimerSet set = random_set(static_cast<int>(state.range(0)));
  const auto table = build_dg_table(DGParams{});
  omp_set_num_threads(2);
  // The progress lines go to standard error: send it to /dev/null meanwhile.
  fflush(stderr);
  const int savedErr = dup(2);
  FILE *sink = fopen("/dev/null", "w");
  dup2(fileno(sink), 2);
  for (auto _ : state) count_dg_ranges(*table, fopen("/dev/null", "w"), set);
  fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  fclose(sink);
  const double n = static_cast<double>(state.range(0));
  state.counters["pairs"] = n * (n + 1) / 2;
}
BENCHMARK(BM_count_dg_ranges)->Arg(1000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);

// The whole program: `ambrel --dg --counts` on a generated file of n random
// 20-30 base primers, with OMP_NUM_THREADS=2, wall-clock time.
void BM_dg_counts_program(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto seqs = random_primers(n, 9);
  std::string fasta;
  for (int i = 0; i < n; i++) fasta += ">p" + std::to_string(i) + "\n" + seqs[i] + "\n";
  const ScratchFile primerFile(fasta);
  if (primerFile.path().empty()) {
    state.SkipWithError("cannot create the primer file");
    return;
  }
  const std::string command = std::string("OMP_NUM_THREADS=2 '") + AMBREL_BINARY + "' --dg --counts " +
                              primerFile.path() + " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) state.SkipWithError("ambrel failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_dg_counts_program)->Arg(5000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
