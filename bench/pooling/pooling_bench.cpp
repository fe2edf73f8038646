// The pool search's inner work: one climb step (the best move over every
// move), one incremental group move, a random start and the total cost, for
// 2,000 primers (1,000 amplicons) in 8 pools with realistic bond scores.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "pooling/grouping.hpp"
#include "pooling/pool_cost.hpp"

namespace {

struct Panel {
  int n = 2000;
  int P = 8;
  std::vector<int32_t> leaders, fixed, table, movers, pools, counts;
  std::vector<BondProfile> profiles;

  Panel() {
    leaders.assign(n, -1);
    fixed.assign(n, -1);
    for (int i = 1; i < n; i += 2) leaders[i] = i - 1;  // F and R of one amplicon
    for (int i = 0; i < n; i += 2) movers.push_back(i);
    // Folded scores: leaders carry the worst of four scores, mostly 2 to 8.
    std::mt19937 rng(1);
    std::binomial_distribution<int> score(16, 0.3);
    table.assign(pair_table_size(n), 0);
    for (int i = 0; i < n; i += 2)
      for (int j = i + 2; j < n; j += 2) table[pair_index(i, j, n)] = score(rng);
    pools.resize(n);
    counts.resize(P);
    profiles.resize(static_cast<size_t>(n) * P);
    seed_pool_rand(7);
    randomise_pools(n, leaders.data(), fixed.data(), table.data(), P, pools.data(), profiles.data(), counts.data(), 0);
  }
};

Panel &panel() {
  static Panel p;
  return p;
}

void BM_ClimbStep(benchmark::State &state) {
  Panel &p = panel();
  for (auto _ : state) {
    uint64_t gain;
    int move = best_move(p.movers.data(), static_cast<int>(p.movers.size()), p.P, 0, p.pools.data(),
                         p.profiles.data(), p.counts.data(), gain);
    benchmark::DoNotOptimize(move);
    benchmark::DoNotOptimize(gain);
  }
  state.counters["moves_judged"] = benchmark::Counter(static_cast<double>(p.movers.size() * (p.P - 1)),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClimbStep);

void BM_MoveGroup(benchmark::State &state) {
  Panel &p = panel();
  std::mt19937 rng(3);
  for (auto _ : state) {
    const int k = p.movers[rng() % p.movers.size()];
    const int s = static_cast<int>(rng() % (p.P - 1));
    move_group(k * (p.P - 1) + s, p.n, p.table.data(), p.leaders.data(), p.P, p.pools.data(), p.profiles.data(),
               p.counts.data());
  }
}
BENCHMARK(BM_MoveGroup);

// The same moves on the square copy of the table that the search uses.
void BM_MoveGroupSquare(benchmark::State &state) {
  Panel &p = panel();
  static const SquareTable square = square_table(p.table.data(), p.n);
  std::mt19937 rng(3);
  for (auto _ : state) {
    const int k = p.movers[rng() % p.movers.size()];
    const int s = static_cast<int>(rng() % (p.P - 1));
    move_group(k * (p.P - 1) + s, square, p.leaders.data(), p.P, p.pools.data(), p.profiles.data(), p.counts.data());
  }
}
BENCHMARK(BM_MoveGroupSquare);

void BM_RandomisePools(benchmark::State &state) {
  Panel &p = panel();
  std::vector<int32_t> pools(p.n), counts(p.P);
  std::vector<BondProfile> profiles(static_cast<size_t>(p.n) * p.P);
  for (auto _ : state) {
    randomise_pools(p.n, p.leaders.data(), p.fixed.data(), p.table.data(), p.P, pools.data(), profiles.data(),
                    counts.data(), 0);
    benchmark::DoNotOptimize(profiles.data());
  }
}
BENCHMARK(BM_RandomisePools);

void BM_TotalCost(benchmark::State &state) {
  Panel &p = panel();
  PrimerSet set;
  set.numPrimers = p.n;
  for (auto _ : state) benchmark::DoNotOptimize(total_cost(p.pools.data(), p.table.data(), set));
}
BENCHMARK(BM_TotalCost);

}  // namespace
