// Exact certificates for the pool search. Both rest on one fact about the
// cost: the total cost of a split is F(M), M the multiset of values of the
// pairs (i <= j) that share a pool, F the profile of a multiset (largest value
// t, then the numbers of values at t, t-1 and t-2, each held at 0xFFFF), which
// does not depend on the order the values come in (profile_from_counts).
//
// F grows with the multiset: A within B gives F(A) <= F(B). If B's largest
// value is above A's, B's top field is larger and the top field is the
// highest part of the number. If they share the largest value t, every level
// of B counts at least as many values as the same level of A, holding both at
// 0xFFFF keeps that order, and the count fields compare from t downwards.
#include "pooling/pool_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "pooling/grouping.hpp"
#include "pooling/value_counts.hpp"

namespace {

int32_t leader_of(const GroupMatrix &m, int i) { return m.groupLeader[i] == -1 ? i : m.groupLeader[i]; }

// The state of one listed split, kept up to date as components flip.
struct Listing {
  std::vector<int32_t> pools;
  ValueCounts values;
  int64_t groups[2] = {0, 0};
  int64_t length[2] = {0, 0};
};

uint64_t spread_key(const BalanceSpec &balance, const int64_t groups[2], const int64_t length[2]) {
  if (!balance.on) return 0;
  const uint64_t g = static_cast<uint64_t>(std::llabs(groups[0] - groups[1]));
  const uint64_t l = static_cast<uint64_t>(std::llabs(length[0] - length[1]));
  return (std::min<uint64_t>(g, (uint64_t{1} << 23) - 1) << 40) | std::min<uint64_t>(l, (uint64_t{1} << 40) - 1);
}

// The overlap graph on leaders: for every leader, the leaders its group
// overlaps. False when step 1's ranking does not hold (a value outside
// 0 .. OVERLAP_VALUE) or when two primers of one group overlap.
bool overlap_graph_of_leaders(const GroupMatrix &matrix, int n, std::vector<std::vector<int32_t>> &joined) {
  const int32_t *values = matrix.pairValue.data();
  joined.assign(static_cast<size_t>(n), {});
  for (int i = 0; i < n; i++) {
    const int32_t li = leader_of(matrix, i);
    for (int j = i; j < n; j++) {
      const int32_t v = values[pair_index(i, j, n)];
      if (v < 0 || v > OVERLAP_VALUE) return false;
      if (v != OVERLAP_VALUE) continue;
      const int32_t lj = leader_of(matrix, j);
      if (li == lj) return false;  // an overlap that no split separates
      joined[li].push_back(lj);
      joined[lj].push_back(li);
    }
  }
  return true;
}

// A connected component of the overlap graph with its primers, and the
// orientation its forced groups demand.
struct Component {
  std::vector<int32_t> primers;
  int forced = -1;  // -1: free; else 0 or 1
};

// The 2-colouring of every component: per leader its colour and component.
struct Colouring {
  std::vector<int8_t> colour;
  std::vector<int32_t> componentOf;
  std::vector<Component> components;
};

// Step 2: colours every component by a breadth-first walk. False on an odd
// cycle or on forced groups that demand both orientations of a component.
bool colour_components(const GroupMatrix &matrix, int n, const std::vector<std::vector<int32_t>> &joined,
                       Colouring &c) {
  c.colour.assign(static_cast<size_t>(n), -1);
  c.componentOf.assign(static_cast<size_t>(n), -1);
  std::vector<int32_t> queue;
  for (int s = 0; s < n; s++) {
    if (matrix.groupLeader[s] != -1 || c.colour[s] != -1) continue;
    const int32_t index = static_cast<int32_t>(c.components.size());
    c.components.emplace_back();
    Component &comp = c.components.back();
    c.colour[s] = 0;
    c.componentOf[s] = index;
    queue.assign(1, s);
    for (size_t q = 0; q < queue.size(); q++) {
      const int32_t g = queue[q];
      const int32_t fixed = matrix.fixedPool[g];
      if (fixed != -1) {
        const int orientation = fixed ^ c.colour[g];  // pool = colour xor orientation
        if (comp.forced != -1 && comp.forced != orientation) return false;
        comp.forced = orientation;
      }
      for (int32_t h : joined[g]) {
        if (c.colour[h] == -1) {
          c.colour[h] = static_cast<int8_t>(1 - c.colour[g]);
          c.componentOf[h] = index;
          queue.push_back(h);
        } else if (c.colour[h] == c.colour[g]) {
          return false;  // an odd cycle
        }
      }
    }
  }
  for (int i = 0; i < n; i++) c.components[c.componentOf[leader_of(matrix, i)]].primers.push_back(i);
  return true;
}

// The free components become the bits of the listing, the cheapest to flip
// (fewest primers) in the bits that flip most often; by step 3 the largest
// keeps its colouring when no group is forced.
std::vector<int32_t> listing_bits(const std::vector<Component> &components, bool symmetric) {
  std::vector<int32_t> free;
  for (int32_t c = 0; c < static_cast<int32_t>(components.size()); c++)
    if (components[c].forced == -1) free.push_back(c);
  std::sort(free.begin(), free.end(), [&](int32_t a, int32_t b) {
    return components[a].primers.size() < components[b].primers.size() ||
           (components[a].primers.size() == components[b].primers.size() && a < b);
  });
  if (symmetric && !free.empty()) free.pop_back();
  return free;
}

// Whether the listing stays within its limits: the number of splits, and the
// pair visits of all the flips (bit b flips 2^(bits-1-b) times).
bool within_limits(const std::vector<Component> &components, const std::vector<int32_t> &free, int n,
                   ListingLimits limits) {
  const int bits = static_cast<int>(free.size());
  if (bits > limits.maxFreeBits) return false;
  double work = 0;
  for (int b = 0; b < bits; b++)
    work += std::ldexp(1.0, bits - 1 - b) * static_cast<double>(components[free[b]].primers.size()) * n;
  return work <= limits.workBudget;
}

// The first split of the listing: every component in its forced or first
// colouring, with its values, groups and lengths counted.
void first_split(const GroupMatrix &matrix, int n, const BalanceSpec &balance, const Colouring &c, Listing &s) {
  s.pools.resize(static_cast<size_t>(n));
  for (const Component &comp : c.components) {
    const int orientation = comp.forced == -1 ? 0 : comp.forced;
    for (int32_t i : comp.primers) s.pools[i] = c.colour[leader_of(matrix, i)] ^ orientation;
  }
  const bool lengths = balance.groupLength.size() == static_cast<size_t>(n);
  for (int i = 0; i < n; i++) {
    if (matrix.groupLeader[i] != -1) continue;
    s.groups[s.pools[i]]++;
    if (lengths) s.length[s.pools[i]] += balance.groupLength[i];
  }
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++)
      if (s.pools[i] == s.pools[j]) s.values.add(matrix.pairValue[pair_index(i, j, n)], 1);
}

// Step 4: flips one component to the other pool; only the pairs with one
// primer in it change whether they share a pool.
void flip_component(const GroupMatrix &matrix, int n, const BalanceSpec &balance, const Component &comp,
                    std::vector<uint8_t> &inFlip, Listing &s) {
  const int32_t *values = matrix.pairValue.data();
  const bool lengths = balance.groupLength.size() == static_cast<size_t>(n);
  for (int32_t i : comp.primers) inFlip[i] = 1;
  for (int32_t i : comp.primers) {
    for (int j = 0; j < n; j++) {
      if (inFlip[j]) continue;
      s.values.add(values[pair_index(i, j, n)], s.pools[i] == s.pools[j] ? -1 : 1);
    }
  }
  for (int32_t i : comp.primers) {
    inFlip[i] = 0;
    if (matrix.groupLeader[i] == -1) {
      s.groups[s.pools[i]]--, s.groups[1 - s.pools[i]]++;
      if (lengths) s.length[s.pools[i]] -= balance.groupLength[i], s.length[1 - s.pools[i]] += balance.groupLength[i];
    }
    s.pools[i] = 1 - s.pools[i];
  }
}

// Visits every split in Gray-code order and keeps the best under
// split_better in `result` (cost, balance key, count); returns its Gray code.
uint64_t list_splits(const GroupMatrix &matrix, int n, int maxCount, const BalanceSpec &balance, const Colouring &c,
                     const std::vector<int32_t> &free, ExactSplit &result) {
  Listing s;
  first_split(matrix, n, balance, c, s);
  std::vector<uint8_t> inFlip(static_cast<size_t>(n), 0);
  uint64_t bestCode = 0;
  const uint64_t total = uint64_t{1} << free.size();
  for (uint64_t code = 0;; code++) {
    if (code) flip_component(matrix, n, balance, c.components[free[__builtin_ctzll(code)]], inFlip, s);
    result.splitsListed++;
    if (!maxCount || (s.groups[0] <= maxCount && s.groups[1] <= maxCount)) {
      const BondProfile cost = s.values.profile();
      const uint64_t key = spread_key(balance, s.groups, s.length);
      if (!result.found || split_better(cost, key, result.cost, result.balance)) {
        result.found = true;
        result.cost = cost;
        result.balance = key;
        bestCode = code ^ (code >> 1);
      }
    }
    if (code + 1 == total) break;
  }
  return bestCode;
}

// The split of a Gray code, rebuilt from the first split: component free[b]
// flipped when bit b is set.
std::vector<int32_t> split_of_code(const GroupMatrix &matrix, int n, const Colouring &c,
                                   const std::vector<int32_t> &free, uint64_t code) {
  std::vector<int32_t> pools(static_cast<size_t>(n));
  for (int32_t index = 0; index < static_cast<int32_t>(c.components.size()); index++) {
    const Component &comp = c.components[index];
    int orientation = comp.forced == -1 ? 0 : comp.forced;
    for (size_t b = 0; b < free.size(); b++)
      if (free[b] == index && (code >> b & 1)) orientation = 1;
    for (int32_t i : comp.primers) pools[i] = c.colour[leader_of(matrix, i)] ^ orientation;
  }
  return pools;
}

}  // namespace

uint64_t balance_key(const BalanceSpec &balance, const int32_t *pools, const int32_t *groupLeader, int n,
                     int numPools) {
  if (!balance.on || numPools <= 0) return 0;
  std::vector<int64_t> groups(static_cast<size_t>(numPools), 0), length(static_cast<size_t>(numPools), 0);
  const bool lengths = balance.groupLength.size() == static_cast<size_t>(n);
  for (int i = 0; i < n; i++) {
    if (groupLeader[i] != -1 || pools[i] < 0 || pools[i] >= numPools) continue;
    groups[pools[i]]++;
    if (lengths) length[pools[i]] += balance.groupLength[i];
  }
  const auto spread = [](const std::vector<int64_t> &v) {
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return static_cast<uint64_t>(*hi - *lo);
  };
  return (std::min<uint64_t>(spread(groups), (uint64_t{1} << 23) - 1) << 40) |
         std::min<uint64_t>(spread(length), (uint64_t{1} << 40) - 1);
}

uint64_t balance_floor(const BalanceSpec &balance, int numGroups, int numPools) {
  if (!balance.on || numPools <= 0) return 0;
  return static_cast<uint64_t>(numGroups % numPools != 0) << 40;
}

// In every split a primer shares its pool with itself, members share their
// leader's pool, and groups forced into one pool share it. These pairs are a
// part of the multiset of every split, so by the growth of F no split costs
// less than their profile: a split that costs exactly that is the best.
BondProfile unavoidable_cost(const GroupMatrix &matrix, int n) {
  BondProfile cost = 0;
  if (matrix.pairValue.size() != pair_table_size(n)) return cost;
  for (int i = 0; i < n; i++) {
    const int32_t li = leader_of(matrix, i), fi = matrix.fixedPool[li];
    for (int j = i; j < n; j++) {
      const int32_t lj = leader_of(matrix, j);
      if (li == lj || (fi != -1 && fi == matrix.fixedPool[lj]))
        cost = profile_add(cost, matrix.pairValue[pair_index(i, j, n)]);
    }
  }
  return cost;
}

// Why listing the overlap-free splits finds the best of all two-pool splits:
//  1. When every value lies in 0 .. OVERLAP_VALUE, a split with an overlap in
//     a pool has top OVERLAP_VALUE and one without has a lower top, so every
//     overlap-free split beats every split with an overlap: the best split is
//     overlap-free as soon as one such split exists.
//  2. Take the graph of groups joined where some pair of their primers
//     overlaps. A two-pool split is overlap-free exactly when joined groups
//     sit in different pools, i.e. it 2-colours the graph (an overlap inside
//     one group can never be split up: then there is no such split). A
//     connected component has no 2-colouring if it has an odd cycle, else
//     exactly two, fixed by the pool of any one of its groups; a group with a
//     forced pool leaves its component one colouring or none. Components are
//     independent, so the overlap-free splits are all the choices of
//     colouring per free component (a lone group is a component too).
//  3. Without forced pools, swapping the two pools keeps every pair's sharing,
//     both spreads and the maxCount test, so one component may keep its first
//     colouring: every cost and balance key is still met.
//  4. The splits are visited in Gray-code order. Flipping a component changes
//     only pairs with exactly one primer in it, each of which goes from
//     sharing a pool to not sharing one or back; the value counts follow
//     exactly, and the profile is read from them.
ExactSplit best_overlap_free_split(const GroupMatrix &matrix, int n, int maxCount, const BalanceSpec &balance,
                                   ListingLimits limits) {
  ExactSplit result;
  if (n <= 0 || matrix.pairValue.size() != pair_table_size(n) || matrix.poolsNeeded > 2) return result;
  std::vector<std::vector<int32_t>> joined;
  if (!overlap_graph_of_leaders(matrix, n, joined)) return result;
  Colouring colouring;
  if (!colour_components(matrix, n, joined, colouring)) return result;
  const std::vector<int32_t> free = listing_bits(colouring.components, matrix.poolsNeeded == 0);
  if (!within_limits(colouring.components, free, n, limits)) return result;
  const uint64_t bestCode = list_splits(matrix, n, maxCount, balance, colouring, free, result);
  if (result.found) result.pools = split_of_code(matrix, n, colouring, free, bestCode);
  return result;
}
