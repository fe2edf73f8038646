// Speed of the pair score on typical 20-30-base primers in both widths, plain
// and degenerate, and of the whole-set histogram (--counts) on 10,000 primers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "primers/primer_file.hpp"
#include "scoring/pair_score.hpp"
#include "scoring/score_reports.hpp"

namespace {

std::string random_sequence(std::mt19937 &rng, int minLen, int maxLen, double degenerateRate) {
  std::uniform_int_distribution<int> len(minLen, maxLen), base(0, 3), code(0, 14);
  std::bernoulli_distribution degenerate(degenerateRate);
  std::string s(len(rng), 'A');
  for (char &c : s) c = degenerate(rng) ? iupacByCode[code(rng)] : "ACGT"[base(rng)];
  return s;
}

template <class W>
struct Primers {
  std::vector<Primer<W>> forward, reversed;
};

template <class W>
Primers<W> make_primers(int count, double degenerateRate, int minLen = 20, int maxLen = 30) {
  std::mt19937 rng(42);
  Primers<W> p;
  for (int i = 0; i < count; ++i) {
    std::string s = random_sequence(rng, minLen, maxLen, degenerateRate);
    Primer<W> f = encode_primer<W>(s.data(), s.size());
    p.forward.push_back(f);
    p.reversed.push_back(reverse_primer(f));
  }
  return p;
}

// Scores every pair of 256 primers (32,896 pairs per iteration).
template <class W>
void BM_PairScore(benchmark::State &state) {
  const Primers<W> p = make_primers<W>(256, state.range(0) ? 0.1 : 0.0);
  for (auto _ : state) {
    long total = 0;
    for (size_t i = 0; i < p.forward.size(); ++i)
      for (size_t j = i; j < p.reversed.size(); ++j) total += pair_score(p.forward[i], p.reversed[j]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 256 * 257 / 2);
}
BENCHMARK(BM_PairScore<uint64_t>)->Arg(0)->Arg(1)->ArgName("degenerate");
BENCHMARK(BM_PairScore<u128>)->Arg(0)->Arg(1)->ArgName("degenerate");

// 128-bit primers of 70-128 bases, which need the full-width words.
void BM_PairScoreLong128(benchmark::State &state) {
  const Primers<u128> p = make_primers<u128>(128, state.range(0) ? 0.1 : 0.0, 70, 128);
  for (auto _ : state) {
    long total = 0;
    for (size_t i = 0; i < p.forward.size(); ++i)
      for (size_t j = i; j < p.reversed.size(); ++j) total += pair_score(p.forward[i], p.reversed[j]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 128 * 129 / 2);
}
BENCHMARK(BM_PairScoreLong128)->Arg(0)->Arg(1)->ArgName("degenerate");

// print_score_counts on 10,000 plain 20-30-base primers (50 million pairs),
// written to /dev/null, with the default number of threads.
void BM_ScoreCounts10k(benchmark::State &state) {
  std::mt19937 rng(7);
  std::string fasta;
  for (int i = 0; i < 10000; ++i) fasta += ">p" + std::to_string(i) + "\n" + random_sequence(rng, 20, 30, 0) + "\n";
  PrimerSet set;
  load_primers(set, fmemopen(fasta.data(), fasta.size(), "r"));
  for (auto _ : state) print_score_counts(fopen("/dev/null", "w"), set);
  state.SetItemsProcessed(state.iterations() * 10000L * 10001L / 2);
}
BENCHMARK(BM_ScoreCounts10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
