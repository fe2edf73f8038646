// Small random panels for checking claims of a best split against every
// split there is: groups of one or two primers, forced pools, overlapping
// amplicons in a chain (or a ring) and random bond values with many ties.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/grouping.hpp"
#include "pooling/pool_bounds.hpp"
#include "pooling/pool_cost.hpp"
#include "primers/primer_set.hpp"

namespace pool_test {

enum class Overlaps { None, Chain, Ring, Pairs };

struct PanelShape {
  int groups;
  int fixed;  // groups forced into a pool, spread over the pools
  Overlaps overlaps;
  int maxValue;  // bond values 0 .. maxValue
};

// A matrix over the primers of `shape` as the program builds one: members'
// entries folded onto the leader (0), their own diagonal kept; the overlap
// value between groups whose amplicons overlap. Groups get random lengths.
struct Panel {
  GroupMatrix matrix;
  int n = 0;
  std::vector<int64_t> lengths;  // per primer; leaders only
};

inline Panel random_panel(const PanelShape &shape, int numPools, uint32_t seed) {
  std::mt19937 rng(seed);
  Panel p;
  std::vector<int32_t> leaderOfGroup;
  for (int g = 0; g < shape.groups; g++) {
    leaderOfGroup.push_back(p.n);
    const int size = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < size; k++) {
      p.matrix.groupLeader.push_back(k ? leaderOfGroup.back() : -1);
      p.matrix.fixedPool.push_back(-1);
      p.n++;
    }
  }
  const int n = p.n;
  GroupMatrix &m = p.matrix;
  m.pairValue.assign(pair_table_size(n), 0);
  const auto value = [&] { return static_cast<int32_t>(rng() % (shape.maxValue + 1)); };
  for (int i = 0; i < n; i++) m.pairValue[pair_index(i, i, n)] = value();
  for (int a = 0; a < shape.groups; a++)
    for (int b = a + 1; b < shape.groups; b++)
      m.pairValue[pair_index(leaderOfGroup[a], leaderOfGroup[b], n)] = rng() % 3 ? value() / 2 : value();
  const auto overlap = [&](int a, int b) {
    m.pairValue[pair_index(leaderOfGroup[a], leaderOfGroup[b], n)] = OVERLAP_VALUE;
  };
  // Overlaps among the first two thirds of the groups, so that some stay lone.
  const int span = std::max(2, shape.groups * 2 / 3);
  if (shape.overlaps == Overlaps::Chain || shape.overlaps == Overlaps::Ring)
    for (int g = 0; g + 1 < span; g++)
      if (rng() % 5) overlap(g, g + 1);
  if (shape.overlaps == Overlaps::Ring) overlap(0, span - 1);
  if (shape.overlaps == Overlaps::Pairs)
    for (int g = 0; g + 1 < span; g += 2) overlap(g, g + 1);
  for (int f = 0; f < shape.fixed; f++) {
    const int g = shape.groups - 1 - f;
    m.fixedPool[leaderOfGroup[g]] = f % numPools;
  }
  m.poolsNeeded = 0;
  for (int32_t f : m.fixedPool) m.poolsNeeded = std::max(m.poolsNeeded, f + 1);
  p.lengths.assign(static_cast<size_t>(n), 0);
  for (int g = 0; g < shape.groups; g++) p.lengths[leaderOfGroup[g]] = 200 + static_cast<int64_t>(rng() % 200);
  return p;
}

// The best split by (cost, balance key) over every split of the groups into numPools
// pools with forced groups in their pools and at most maxCount groups a pool.
struct Optimum {
  BondProfile cost = ~BondProfile{0};
  uint64_t balance = ~uint64_t{0};
  uint64_t splits = 0;
};

inline Optimum exhaustive_optimum(const Panel &p, int numPools, int maxCount, const BalanceSpec &balance) {
  const GroupMatrix &m = p.matrix;
  const int n = p.n;
  PrimerSet set;
  set.numPrimers = n;
  set.maxLen = 30;
  std::vector<int> free;
  std::vector<int32_t> pools(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; i++) {
    if (m.groupLeader[i] != -1) continue;
    if (m.fixedPool[i] == -1) free.push_back(i);
    else pools[i] = m.fixedPool[i];
  }
  Optimum best;
  std::vector<int> digit(free.size(), 0);
  for (;;) {
    for (size_t f = 0; f < free.size(); f++) pools[free[f]] = digit[f];
    for (int i = 0; i < n; i++)
      if (m.groupLeader[i] != -1) pools[i] = pools[m.groupLeader[i]];
    std::vector<int> counts(static_cast<size_t>(numPools), 0);
    for (int i = 0; i < n; i++)
      if (m.groupLeader[i] == -1) counts[pools[i]]++;
    const bool fits = !maxCount || *std::max_element(counts.begin(), counts.end()) <= maxCount;
    if (fits) {
      best.splits++;
      const BondProfile cost = total_cost(pools.data(), m.pairValue.data(), set);
      const uint64_t key = balance_key(balance, pools.data(), m.groupLeader.data(), n, numPools);
      // The order of splits: the worst level and its count (the top half of
      // the cost), then the balance key, then the rest of the cost.
      const auto order = [](uint64_t c, uint64_t k) { return std::make_tuple(c >> 32, k, c); };
      if (order(cost, key) < order(best.cost, best.balance)) best.cost = cost, best.balance = key;
    }
    size_t f = 0;
    while (f < free.size() && ++digit[f] == numPools) digit[f++] = 0;
    if (f == free.size()) break;
  }
  return best;
}

// True when `pools` keeps every group together, every forced group in its
// pool and at most maxCount groups a pool.
inline bool valid_split(const Panel &p, const std::vector<int32_t> &pools, int numPools, int maxCount) {
  const GroupMatrix &m = p.matrix;
  if (pools.size() != static_cast<size_t>(p.n)) return false;
  std::vector<int> counts(static_cast<size_t>(numPools), 0);
  for (int i = 0; i < p.n; i++) {
    if (pools[i] < 0 || pools[i] >= numPools) return false;
    if (m.groupLeader[i] != -1) {
      if (pools[i] != pools[m.groupLeader[i]]) return false;
      continue;
    }
    if (m.fixedPool[i] != -1 && pools[i] != m.fixedPool[i]) return false;
    counts[pools[i]]++;
  }
  return !maxCount || *std::max_element(counts.begin(), counts.end()) <= maxCount;
}

}  // namespace pool_test
