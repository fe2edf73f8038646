// Proofs that a split of the primer groups into pools is the best possible
// under the pool search's ordering: the bonds every split must keep, the exact
// best of the overlap-free two-pool splits, and the balance tie-break.
#pragma once

#include <cstdint>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"

// The tie-break between splits of equal cost when pools should be even.
struct BalanceSpec {
  bool on = false;
  std::vector<int64_t> groupLength;  // per primer: a leader's total amplicon length; empty: no lengths
};

// How uneven a split is: the spread (largest minus smallest) of the number of
// groups per pool in the high bits, then the spread of the total amplicon
// length per pool (when lengths are given); smaller is more even. Always 0
// when balance is off, so that comparing (cost, key) is comparing cost alone.
uint64_t balance_key(const BalanceSpec &balance, const int32_t *pools, const int32_t *groupLeader, int n,
                     int numPools);

// The order of splits: by the worst bond level and how many bonds sit at it
// (the top 32 bits of the cost), then, with balance on, by the balance key,
// then by the rest of the cost. Exact ties of the whole cost are rare on real
// panels; ties of the worst level and its count are common, and that is where
// an even split is worth a few more bonds of the levels below. With balance
// off the key is 0 and this is the order of the cost alone.
inline bool split_better(uint64_t cost, uint64_t balance, uint64_t otherCost, uint64_t otherBalance) {
  if ((cost >> 32) != (otherCost >> 32)) return (cost >> 32) < (otherCost >> 32);
  if (balance != otherBalance) return balance < otherBalance;
  return cost < otherCost;
}

// No split of numGroups groups into numPools pools has a smaller balance key:
// group counts differ by at least 1 when the groups do not divide evenly.
uint64_t balance_floor(const BalanceSpec &balance, int numGroups, int numPools);

// The profile of the pairs that share a pool in every split: each primer with
// itself, the primers of one group, and the primers of groups forced into one
// pool by their names. No split costs less (see the .cpp).
BondProfile unavoidable_cost(const GroupMatrix &matrix, int n);

// The best two-pool split under (cost, balance key), found by listing every
// split that keeps overlapping amplicons apart.
struct ExactSplit {
  bool found = false;  // false: not applicable, or too many splits to list
  std::vector<int32_t> pools;
  BondProfile cost = 0;
  uint64_t balance = 0;
  uint64_t splitsListed = 0;
};

// Limits on the listing: at most 2^maxFreeBits splits, and about workBudget
// pair visits in all.
struct ListingLimits {
  int maxFreeBits = 20;
  double workBudget = 4e8;
};

// Lists the overlap-free splits of the groups into two pools (at most
// maxCount groups per pool when maxCount is not 0) and returns the best, which
// is then the best of all splits. Not found when the values do not rank an
// overlap above every bond, when no split keeps the overlaps apart, or when
// there are more splits than the limits allow.
ExactSplit best_overlap_free_split(const GroupMatrix &matrix, int n, int maxCount, const BalanceSpec &balance,
                                   ListingLimits limits = {});
