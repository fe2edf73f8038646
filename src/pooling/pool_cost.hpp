// The machinery of the pool search: the BondProfile cost, the per-pool profile
// table that makes every move cheap to judge, random starts, incremental group
// moves and the per-thread pseudo-random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pooling/group_matrix.hpp"
#include "primers/primer_set.hpp"

// Worst-bonds summary, four 16-bit fields from the top: the top value t, and
// the numbers of values equal to t, t-1 and t-2 (saturating at 0xFFFF).
// Compared as plain integers; smaller is better; 0 is the empty profile.
using BondProfile = uint64_t;

inline int32_t profile_top(BondProfile p) { return static_cast<int32_t>(p >> 48); }

// The profile with one more value v (non-negative) recorded.
BondProfile profile_add(BondProfile p, int32_t v);

// The profile of a multiset of values from its largest value `top` and the
// numbers of values at that level and the two below (counts beyond 0xFFFF
// are held there; pass 0 for levels below 0).
BondProfile profile_from_counts(int32_t top, uint64_t c0, uint64_t c1, uint64_t c2);

// What moving a group with profile `current` in its pool to a pool where its
// profile is `target` brings; 0 when it brings nothing.
uint64_t profile_gain(BondProfile current, BondProfile target);

// An assignment of the primers of a group matrix to numPools pools, with the
// tables that make every move cheap to judge: the profile of the values
// between each primer and the primers recorded in each pool, and the number
// of groups (leaders) in each pool.
struct PoolAssignment {
  int numPools = 0;
  std::vector<int32_t> pools;         // per primer, from 0
  std::vector<BondProfile> profiles;  // row i (numPools wide): primer i against each pool
  std::vector<int32_t> counts;        // per pool
};

// Sizes an assignment for n primers and numPools pools (contents unset; the
// profiles only withProfiles); false when memory runs out.
bool size_assignment(PoolAssignment &assignment, int n, int numPools, bool withProfiles = true);

// Fills the assignment from scratch: fixed groups to their pools, free groups
// at random, at most maxCount groups per pool when maxCount is not 0.
// Impossible settings print their message and stop the program with the
// abort signal.
void randomise_pools(const GroupMatrix &matrix, int maxCount, PoolAssignment &assignment);

// The pools and counts of randomise_pools alone (the same draws), for a
// search that keeps its profiles elsewhere.
void draw_pools(const GroupMatrix &matrix, int maxCount, PoolAssignment &assignment);

// Applies move m = k * (numPools-1) + s: group k goes from its pool cur to
// (cur + s + 1) mod numPools; profiles and counts are updated incrementally.
void move_group(int m, const GroupMatrix &matrix, PoolAssignment &assignment);

// One climb step of the search: among the moves of the free leaders `movers`
// (numPools-1 moves per leader, in order: to the next pool, the one after...),
// the first with the largest gain, skipping moves into pools that already
// hold maxCount groups (maxCount 0: no limit). Returns the move's index in that
// order, or -1 when no move gains anything; `gain` receives its gain.
int best_move(const PoolAssignment &assignment, std::span<const int32_t> movers, int maxCount, uint64_t &gain);

// The pair values in full, row i holding (i, 0), ..., (i, n-1), so that every
// primer's values are contiguous. The search makes one when it fits in
// SQUARE_TABLE_BUDGET bytes; moves on it give exactly the same results.
struct SquareTable {
  std::vector<int32_t> values;
  int n = 0;  // 0: no table
};
inline constexpr size_t SQUARE_TABLE_BUDGET = size_t{128} << 20;  // up to 5,792 primers

// The square form of a triangular table over n primers; empty (n 0) when it
// would exceed the budget or memory runs out.
SquareTable square_table(const int32_t *pairValue, int n);

// move_group on the square form of the matrix's values.
void move_group(int m, const SquareTable &square, const GroupMatrix &matrix, PoolAssignment &assignment);

// Profile of every pair (i <= j, diagonal included) whose primers share a pool.
BondProfile total_cost(const int32_t *pools, const int32_t *pairValue, const PrimerSet &set);

// xorshift64* draw from 0 to 2^31-1; thread 0 (or a caller outside a parallel
// team) uses the process-wide state, other threads their own.
int32_t pool_rand();

// Sets the process-wide generator state (0 makes every draw 0).
void seed_pool_rand(uint64_t state);
