// The balancing pass of --balance: it never lets the worst bond level or the
// number of bonds at it grow, keeps groups, forced pools and maxCount, judges
// every step exactly, and evens out pools built to be uneven, by groups and
// then by amplicon length.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "exhaustive.hpp"
#include "fixtures.hpp"
#include "pooling/overlap_conflicts.hpp"
#include "pooling/pool_balance.hpp"

using namespace pool_test;

namespace {

std::vector<int> groups_per_pool(const Panel &p, const std::vector<int32_t> &pools, int numPools) {
  std::vector<int> counts(static_cast<size_t>(numPools), 0);
  for (int i = 0; i < p.n; i++)
    if (p.matrix.groupLeader[i] == -1) counts[pools[i]]++;
  return counts;
}

// A random start for a panel: every free group in a random pool (all in the
// first pool when `lopsided`), members with their leader, forced groups in theirs.
std::vector<int32_t> start_of(const Panel &p, int numPools, bool lopsided, std::mt19937 &rng) {
  std::vector<int32_t> pools(static_cast<size_t>(p.n), 0);
  for (int i = 0; i < p.n; i++) {
    const int32_t leader = p.matrix.groupLeader[i];
    if (leader != -1) pools[i] = pools[leader];
    else if (p.matrix.fixedPool[i] != -1) pools[i] = p.matrix.fixedPool[i];
    else pools[i] = lopsided ? 0 : static_cast<int32_t>(rng() % numPools);
  }
  return pools;
}

TEST(BalancePass, NeverWorsensTheWorstLevelOrItsCountAndKeepsEverySplitRule) {
  const PanelShape shapes[] = {
      {12, 0, Overlaps::None, 6}, {14, 2, Overlaps::Chain, 8}, {13, 0, Overlaps::Ring, 3}, {16, 3, Overlaps::Pairs, 12},
  };
  std::mt19937 rng(27);
  int moved = 0;
  for (const PanelShape &shape : shapes) {
    for (int numPools : {2, 3, 4}) {
      for (int maxCount : {0, 6}) {
        for (uint32_t seed = 0; seed < 6; seed++) {
          SCOPED_TRACE(testing::Message() << shape.groups << " groups, " << numPools << " pools, maxCount "
                                          << maxCount << ", seed " << seed);
          const Panel p = random_panel(shape, numPools, seed);
          const BalanceSpec rule{true, seed % 2 ? p.lengths : std::vector<int64_t>{}};
          const std::vector<int32_t> start = start_of(p, numPools, seed % 3 == 0, rng);
          const std::vector<int> startCounts = groups_per_pool(p, start, numPools);
          if (maxCount && *std::max_element(startCounts.begin(), startCounts.end()) > maxCount) continue;
          const PrimerSet set = sized_set(p.n);
          const BondProfile before = total_cost(start.data(), p.matrix.pairValue.data(), set);
          const uint64_t keyBefore = balance_key(rule, start.data(), p.matrix.groupLeader.data(), p.n, numPools);
          const BalancedSplit b = balance_pools(p.matrix, p.n, numPools, maxCount, rule, start.data());
          ASSERT_TRUE(valid_split(p, b.pools, numPools, maxCount));
          EXPECT_LE(b.cost >> 32, before >> 32);
          EXPECT_EQ(b.cost, total_cost(b.pools.data(), p.matrix.pairValue.data(), set));
          EXPECT_EQ(b.balance, balance_key(rule, b.pools.data(), p.matrix.groupLeader.data(), p.n, numPools));
          EXPECT_FALSE(split_better(before, keyBefore, b.cost, b.balance));
          if (b.steps == 0) EXPECT_EQ(b.pools, start);
          else EXPECT_TRUE(split_better(b.cost, b.balance, before, keyBefore));
          moved += b.steps != 0;
        }
      }
    }
  }
  EXPECT_GT(moved, 20);  // the cases exercise the pass, not only its refusals
}

// Twelve groups without a bond between them, all in the first of three pools:
// 4|4|4. With lengths, two pools of equal counts but lengths 100+100 against
// 300+300 swap a group each and end equal.
TEST(BalancePass, EvensOutPoolsBuiltToBeUneven) {
  struct Case {
    const char *name;
    int groups, numPools;
    std::vector<int64_t> lengths;  // per group; empty: none
    std::vector<int32_t> startPool;  // per group
    std::vector<int> expected;       // groups per pool, sorted
    int64_t lengthSpread;            // of the result, when lengths are given
  };
  const Case cases[] = {
      {"all in one pool", 12, 3, {}, std::vector<int32_t>(12, 0), {4, 4, 4}, 0},
      {"even counts, uneven lengths", 4, 2, {100, 100, 300, 300}, {0, 0, 1, 1}, {2, 2}, 0},
      {"odd count", 7, 2, {}, std::vector<int32_t>(7, 1), {3, 4}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Panel p;
    p.n = 2 * c.groups;
    for (int g = 0; g < c.groups; g++) {
      p.matrix.groupLeader.push_back(-1);
      p.matrix.groupLeader.push_back(2 * g);
    }
    p.matrix.fixedPool.assign(static_cast<size_t>(p.n), -1);
    p.matrix.pairValue.assign(pair_table_size(p.n), 0);
    std::vector<int32_t> start(static_cast<size_t>(p.n));
    BalanceSpec rule{true, {}};
    if (!c.lengths.empty()) rule.groupLength.assign(static_cast<size_t>(p.n), 0);
    for (int g = 0; g < c.groups; g++) {
      start[2 * g] = start[2 * g + 1] = c.startPool[g];
      if (!c.lengths.empty()) rule.groupLength[2 * g] = c.lengths[g];
    }
    const BalancedSplit b = balance_pools(p.matrix, p.n, c.numPools, 0, rule, start.data());
    ASSERT_TRUE(valid_split(p, b.pools, c.numPools, 0));
    std::vector<int> counts = groups_per_pool(p, b.pools, c.numPools);
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, c.expected);
    EXPECT_EQ(b.balance & ((uint64_t{1} << 40) - 1), static_cast<uint64_t>(c.lengthSpread));
  }
}

// Four groups, the first bonding 9 with each of the others, which sit in the
// second pool (1|3): any move evening them out puts a bond of 9 beside the
// first group, so the split stays as it is.
TEST(BalancePass, NeverBuysEvennessWithAWorseBond) {
  Panel p;
  p.n = 4;
  p.matrix.groupLeader.assign(4, -1);
  p.matrix.fixedPool.assign(4, -1);
  p.matrix.pairValue = table_of(4, [](int i, int) { return i == 0 ? 9 : 1; });
  const std::vector<int32_t> start{0, 1, 1, 1};
  const BalancedSplit b = balance_pools(p.matrix, p.n, 2, 0, {true, {}}, start.data());
  EXPECT_EQ(b.steps, 0);
  EXPECT_EQ(b.pools, start);
}

// A floor under the overlapping pairs left in one pool: edge-disjoint odd
// cycles for two pools, cliques of one more group than pools for more.
TEST(OverlapFloor, CountsConflictsThatShareNoPairOfGroups) {
  struct Case {
    const char *name;
    int groups, numPools;
    std::vector<std::pair<int, int>> overlaps;  // pairs of groups
    int32_t expected;
  };
  const Case cases[] = {
      {"a chain splits cleanly", 5, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0},
      {"a triangle", 3, 2, {{0, 1}, {1, 2}, {0, 2}}, 1},
      {"two triangles sharing a group", 5, 2, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {2, 4}}, 2},
      {"a pentagon", 5, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 1},
      {"a triangle in three pools", 3, 3, {{0, 1}, {1, 2}, {0, 2}}, 0},
      {"four all overlapping in three pools", 4, 3, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.groups;
    GroupMatrix m;
    m.groupLeader.assign(static_cast<size_t>(n), -1);
    m.fixedPool.assign(static_cast<size_t>(n), -1);
    m.pairValue.assign(pair_table_size(n), 0);
    for (auto [a, b] : c.overlaps) m.pairValue[pair_index(a, b, n)] = OVERLAP_VALUE;
    EXPECT_EQ(overlap_pairs_floor(m, n, c.numPools), c.expected);
  }
}

}  // namespace
