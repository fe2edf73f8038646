// The pool search's inner work: one climb step (the best move over every
// move), one incremental group move, a random start, the total cost and the
// pool-number suggestion, for 2,000 primers (1,000 amplicons) in 8 pools with
// realistic bond scores; and climbing on large panels (up to 50,000 primers
// in 24 pools) with the values kept per group and per primer pair.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "pooling/group_profiles.hpp"
#include "pooling/grouping.hpp"
#include "pooling/pool_balance.hpp"
#include "pooling/pool_bounds.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_suggest.hpp"

namespace {

// The pair values a panel's leaders carry after the fold.
enum class Values { Scores, DeltaG };

// One random pair's deltaG bucket (half-kcal steps, 0 for nothing below
// -0.5 kcal/mol), in the proportions of 2 million pairs of 2,000 random 18-30
// base primers (make_panel.py 1000 1, --dg --counts): 72% in bucket 0, a tail
// to bucket 27.
int random_bucket(std::mt19937 &rng) {
  static std::discrete_distribution<int> bucket({1449353, 219167, 134806, 98179, 45738, 23995, 13140, 8267, 3540,
                                                 2340, 1219, 569, 323, 171, 87, 37, 33, 18, 3, 5, 4, 1, 2, 1, 0, 0,
                                                 1, 1});
  return bucket(rng);
}

struct Panel {
  int n = 2000;
  int P = 8;
  Values kind = Values::Scores;
  GroupMatrix matrix;
  std::vector<int32_t> movers;
  PoolAssignment assignment;

  explicit Panel(int primers = 2000, int pools = 8, Values values = Values::Scores)
      : n(primers), P(pools), kind(values) {
    matrix.groupLeader.assign(n, -1);
    matrix.fixedPool.assign(n, -1);
    for (int i = 1; i < n; i += 2) matrix.groupLeader[i] = i - 1;  // F and R of one amplicon
    for (int i = 0; i < n; i += 2) movers.push_back(i);
    // Folded values: leaders carry the worst of the four values between two
    // amplicons' primers; scores mostly 2 to 8, deltaG buckets mostly 1 to 5.
    std::mt19937 rng(1);
    std::binomial_distribution<int> score(16, 0.3);
    matrix.pairValue.assign(pair_table_size(n), 0);
    for (int i = 0; i < n; i += 2) {
      int32_t *row = pair_row(matrix.pairValue.data(), i, n);
      if (values == Values::Scores) {
        for (int j = i + 2; j < n; j += 2) row[j] = score(rng);
      } else {
        for (int j = i + 2; j < n; j += 2)
          row[j] = std::max(std::max(random_bucket(rng), random_bucket(rng)),
                            std::max(random_bucket(rng), random_bucket(rng)));
      }
    }
    size_assignment(assignment, n, P);
    seed_pool_rand(7);
    randomise_pools(matrix, 0, assignment);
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
    int move = best_move(p.assignment, p.movers, 0, gain);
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
    move_group(k * (p.P - 1) + s, p.matrix, p.assignment);
  }
}
BENCHMARK(BM_MoveGroup);

// The same moves on the square copy of the table that the search uses.
void BM_MoveGroupSquare(benchmark::State &state) {
  Panel &p = panel();
  static const SquareTable square = square_table(p.matrix.pairValue.data(), p.n);
  std::mt19937 rng(3);
  for (auto _ : state) {
    const int k = p.movers[rng() % p.movers.size()];
    const int s = static_cast<int>(rng() % (p.P - 1));
    move_group(k * (p.P - 1) + s, square, p.matrix, p.assignment);
  }
}
BENCHMARK(BM_MoveGroupSquare);

void BM_RandomisePools(benchmark::State &state) {
  Panel &p = panel();
  PoolAssignment fresh;
  size_assignment(fresh, p.n, p.P);
  for (auto _ : state) {
    randomise_pools(p.matrix, 0, fresh);
    benchmark::DoNotOptimize(fresh.profiles.data());
  }
}
BENCHMARK(BM_RandomisePools);

void BM_TotalCost(benchmark::State &state) {
  Panel &p = panel();
  PrimerSet set;
  set.numPrimers = p.n;
  for (auto _ : state) benchmark::DoNotOptimize(total_cost(p.assignment.pools.data(), p.matrix.pairValue.data(), set));
}
BENCHMARK(BM_TotalCost);

// The balancing pass of --balance on a local optimum, as the search offers
// it: a random start climbed by the best single move until none gains
// (2,000 primers, 8 pools).
void BM_BalancePools(benchmark::State &state) {
  Panel &p = panel();
  PoolAssignment climbed;
  size_assignment(climbed, p.n, p.P);
  randomise_pools(p.matrix, 0, climbed);
  for (uint64_t gain = 1; gain;) {
    const int move = best_move(climbed, p.movers, 0, gain);
    if (gain) move_group(p.movers[move / (p.P - 1)] * (p.P - 1) + move % (p.P - 1), p.matrix, climbed);
  }
  const BalanceSpec rule{true, {}};
  int steps = 0;
  for (auto _ : state) {
    const BalancedSplit b = balance_pools(p.matrix, p.n, p.P, 0, rule, climbed.pools.data());
    steps = b.steps;
    benchmark::DoNotOptimize(b.pools.data());
  }
  state.counters["steps"] = steps;
}
BENCHMARK(BM_BalancePools)->Unit(benchmark::kMillisecond);

// The pool-number suggestion's first fit over the same panel's 1,000 groups
// (one pass over the primers for each group).
void BM_SuggestPools(benchmark::State &state) {
  Panel &p = panel();
  PrimerSet set;
  set.numPrimers = p.n;
  int suggestion = 0;
  for (auto _ : state) {
    seed_pool_rand(0);
    suggestion = suggest_pools(nullptr, set, p.matrix);
    benchmark::DoNotOptimize(suggestion);
  }
  state.counters["pools"] = suggestion;
}
BENCHMARK(BM_SuggestPools)->Unit(benchmark::kMillisecond);

// The same first fit on large panels of range(0) primers (F/R groups, folded
// scores as above; 800 MB of table at 20,000 primers, 5 GB at 50,000).
void BM_LargeFirstFit(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const Panel p(n, 2);
  PrimerSet set;
  set.numPrimers = p.n;
  int suggestion = 0;
  for (auto _ : state) {
    seed_pool_rand(0);
    suggestion = suggest_pools(nullptr, set, p.matrix, false);
    benchmark::DoNotOptimize(suggestion);
  }
  state.counters["pools"] = suggestion;
}
BENCHMARK(BM_LargeFirstFit)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The exact best two-pool split of the same panel with its amplicons tiled in
// runs (neighbours in a run overlap): the runs are the components, so there
// are 2^(runs-1) overlap-free splits to list.
void BM_ListOverlapFreeSplits(benchmark::State &state) {
  const int runs = static_cast<int>(state.range(0));
  GroupMatrix matrix = panel().matrix;
  const int n = panel().n, amplicons = n / 2, perRun = amplicons / runs;
  for (int a = 0; a + 1 < amplicons; a++)
    if ((a + 1) % perRun != 0) matrix.pairValue[pair_index(2 * a, 2 * a + 2, n)] = OVERLAP_VALUE;
  uint64_t listed = 0;
  for (auto _ : state) {
    ExactSplit best = best_overlap_free_split(matrix, n, 0, {}, {24, 1e12});
    listed = best.splitsListed;
    benchmark::DoNotOptimize(best.cost);
  }
  state.counters["splits"] = benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListOverlapFreeSplits)->Arg(1)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);

// Climbing on a large panel in 24 pools, one move per iteration: the best
// move (a random one at a local optimum, as a shake makes) and the move
// itself. range(0) primers; range(1) 1 for the group-level storage the search
// uses, 0 for the values per primer pair; range(2) 1 for deltaG buckets
// instead of scores.
void BM_Climb(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const bool groups = state.range(1) != 0;
  const Values kind = state.range(2) ? Values::DeltaG : Values::Scores;
  static std::unique_ptr<Panel> large;
  if (!large || large->n != n || large->kind != kind) {
    large.reset();
    large = std::make_unique<Panel>(n, 24, kind);
  }
  Panel &p = *large;
  GroupTable table;
  GroupProfiles profiles;
  PoolAssignment a;
  size_assignment(a, n, p.P, !groups);
  seed_pool_rand(7);
  if (groups) {
    build_group_table(table, p.matrix, 0);
    size_group_profiles(profiles, table, p.P, 0);
    draw_pools(p.matrix, 0, a);
    fill_group_profiles(table, a, profiles);
  } else {
    randomise_pools(p.matrix, 0, a);
  }
  std::mt19937 rng(3);
  for (auto _ : state) {
    uint64_t gain;
    int best = groups ? best_move(table, profiles, a, gain) : best_move(a, p.movers, 0, gain);
    const int g = best >= 0 ? best / (p.P - 1) : static_cast<int>(rng() % p.movers.size());
    const int s = best >= 0 ? best % (p.P - 1) : static_cast<int>(rng() % (p.P - 1));
    const int m = p.movers[g] * (p.P - 1) + s;
    if (groups) move_group(m, table, a, profiles);
    else move_group(m, p.matrix, a);
  }
  state.counters["moves"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Climb)
    ->Args({20000, 1, 0})
    ->Args({20000, 0, 0})
    ->Args({50000, 1, 0})
    ->Args({50000, 0, 0})
    ->Args({20000, 1, 1})
    ->Args({50000, 1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(5);

}  // namespace
