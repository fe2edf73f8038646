// The balancing pass of --balance: evens out the pools of a split by moving
// groups from fuller pools to emptier ones, then by swapping groups between
// the pools of most and least amplicon length, never letting the worst bond
// level or the number of bonds at that level grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "pooling/pool_bounds.hpp"
#include "pooling/pool_cost.hpp"

// A split with its cost and balance key (balance_key).
struct BalancedSplit {
  std::vector<int32_t> pools;
  BondProfile cost = 0;
  uint64_t balance = 0;
  int steps = 0;  // moves and swaps made to reach it (0: the split as given)
};

// Starting from `pools` (n primers, numPools pools), moves free groups from a
// pool to one holding at least two groups fewer, and, with amplicon lengths,
// moves or swaps groups between the pools of most and least total length, as
// long as each step keeps the worst bond level and its count (the top 32 bits
// of the cost) where they are or lowers them; at most maxCount groups per pool
// (0: no limit), forced groups stay. Returns the best split met under
// split_better, the given one when none beats it. Deterministic.
BalancedSplit balance_pools(const GroupMatrix &matrix, int n, int numPools, int maxCount, const BalanceSpec &balance,
                            const int32_t *pools);

// The groups per pool of a split, largest first, as "25|25|24|24".
std::string pool_sizes_text(const int32_t *pools, int n, int numPools, const int32_t *groupLeader);
