// The pool-number suggestion: greedy first fit under the score or deltaG
// threshold, overlaps, forced pools and a missing matrix.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_suggest.hpp"
#include "thermo/dg_model.hpp"

using namespace pool_test;

namespace {

// A matrix of lone primers (every primer its own group) with the given values.
GroupMatrix lone_matrix(int n, std::vector<int32_t> table, std::vector<int32_t> fixed = {}) {
  GroupMatrix m;
  m.pairValue = std::move(table);
  m.groupLeader.assign(n, -1);
  m.fixedPool = fixed.empty() ? std::vector<int32_t>(n, -1) : fixed;
  int32_t largest = -1;
  for (int32_t f : m.fixedPool) largest = std::max(largest, f);
  m.poolsNeeded = largest + 1;
  return m;
}

struct SuggestCase {
  const char *name;
  int n;
  std::vector<std::tuple<int, int, int32_t>> bonds;  // (i, j, value); other pairs 0
  bool deltaG;
  int expected;
};

TEST(SuggestPools, FirstFitUnderTheThreshold) {
  const SuggestCase cases[] = {
      {"all bonds at most 7", 3, {{0, 1, 7}, {0, 2, 7}, {1, 2, 5}}, false, 1},
      {"only A and B bond: Z joins A", 3, {{0, 1, 8}}, false, 2},
      {"overlap never shares a pool", 2, {{0, 1, OVERLAP_VALUE}}, false, 2},
      {"deltaG bucket 14 may share", 2, {{0, 1, 14}}, true, 1},
      {"deltaG bucket 15 may not", 2, {{0, 1, 15}}, true, 2},
      {"score 14 may not", 2, {{0, 1, 14}}, false, 2},
      {"a triangle of bad bonds needs three", 4, {{0, 1, 9}, {0, 2, 9}, {1, 2, 9}}, false, 3},
  };
  DGTable dg{};
  for (const auto &c : cases) {
    std::vector<int32_t> table(pair_table_size(c.n), 0);
    for (auto [i, j, v] : c.bonds) table[pair_index(i, j, c.n)] = v;
    GroupMatrix m = lone_matrix(c.n, table);
    PrimerSet set = sized_set(c.n);
    seed_pool_rand(0);  // a fresh process: every draw 0
    EXPECT_EQ(suggest_pools(c.deltaG ? &dg : nullptr, set, m), c.expected) << c.name;
  }
}

TEST(SuggestPools, AtLeastWhatThePrefixesNeed) {
  std::vector<int32_t> fixed = {3, -1, -1, -1, -1};
  GroupMatrix m = lone_matrix(5, std::vector<int32_t>(pair_table_size(5), 0), fixed);
  PrimerSet set = sized_set(5);
  seed_pool_rand(0);
  EXPECT_EQ(suggest_pools(nullptr, set, m), 4);
}

TEST(SuggestPools, PrefixesNeedingEveryPrimerAPoolAnswerAtOnce) {
  GroupMatrix m;  // no table at all: the answer needs none
  m.poolsNeeded = 6;
  PrimerSet set = sized_set(5);
  EXPECT_EQ(suggest_pools(nullptr, set, m), 6);
}

TEST(SuggestPools, NoMatrixSuggestsNothing) {
  GroupMatrix m;
  PrimerSet set = sized_set(5);
  EXPECT_EQ(suggest_pools(nullptr, set, m), 0);
}

TEST(SuggestPools, GroupsMoveWithTheirMembers) {
  // Groups {0,1}, {2,3}, {4}: the member 3 carries no values of its own after
  // the fold; the leaders 0 and 2 bond badly, 4 fits with 0.
  const int n = 5;
  GroupMatrix m;
  m.pairValue.assign(pair_table_size(n), 0);
  m.pairValue[pair_index(0, 2, n)] = 20;
  m.groupLeader = {-1, 0, -1, 2, -1};
  m.fixedPool.assign(n, -1);
  PrimerSet set = sized_set(n);
  seed_pool_rand(0);
  EXPECT_EQ(suggest_pools(nullptr, set, m), 2);
}

}  // namespace
