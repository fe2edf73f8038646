// The pool-number suggestion: greedy first fit under the score or deltaG
// threshold, overlaps, forced pools and a missing matrix.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_suggest.hpp"
#include "thermo/dg_model.hpp"

#include <random>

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

// The first fit as it was first written, on the search's profile table of
// n x n profiles: the slow reference the linear-memory suggestion must match.
int profile_table_suggestion(const DGTable *table, const GroupMatrix &matrix, int n) {
  if (matrix.poolsNeeded >= n) return matrix.poolsNeeded;
  PoolAssignment assignment;
  EXPECT_TRUE(size_assignment(assignment, n, n));
  randomise_pools(matrix, 1, assignment);
  const int32_t threshold = table ? 14 : 7;
  int used = 1;
  for (int j = 0; j < n; j++) {
    if (matrix.groupLeader[j] != -1 || matrix.fixedPool[j] != -1) continue;
    const BondProfile *row = assignment.profiles.data() + static_cast<size_t>(j) * n;
    int target = 0;
    while (target < used && profile_top(row[target]) > threshold) target++;
    if (target == used) used++;
    const int current = assignment.pools[j];
    if (current != target) move_group(j * (n - 1) + ((target - current - 1) % n + n) % n, matrix, assignment);
  }
  return std::max(used, static_cast<int>(matrix.poolsNeeded));
}

// A folded random matrix: groups with members anywhere in primer order, some
// groups forced into pools, leader values around both thresholds with a few
// overlap marks, and overlap marks between primers of one group.
GroupMatrix random_folded_matrix(std::mt19937 &rng, int n) {
  GroupMatrix m;
  m.groupLeader.assign(n, -1);
  m.fixedPool.assign(n, -1);
  for (int i = 0; i < n; i++)
    if (rng() % 3 == 0) {
      const int leader = static_cast<int>(rng() % n);
      if (leader != i && m.groupLeader[leader] == -1 && m.groupLeader[i] == -1) {
        bool leads = false;
        for (int k = 0; k < n; k++) leads = leads || m.groupLeader[k] == i;
        if (!leads) m.groupLeader[i] = leader;
      }
    }
  const int fixedKinds = static_cast<int>(rng() % 4);  // pools 0..fixedKinds-1 may be forced
  for (int i = 0; i < n; i++)
    if (m.groupLeader[i] == -1 && fixedKinds && rng() % 6 == 0) m.fixedPool[i] = static_cast<int32_t>(rng() % fixedKinds);
  for (int i = 0; i < n; i++)
    if (m.groupLeader[i] != -1) m.fixedPool[i] = m.fixedPool[m.groupLeader[i]];
  m.poolsNeeded = 1 + *std::max_element(m.fixedPool.begin(), m.fixedPool.end());
  const int spread = 4 + static_cast<int>(rng() % 16);
  auto leaderOf = [&](int i) { return m.groupLeader[i] == -1 ? i : m.groupLeader[i]; };
  m.pairValue = table_of(n, [&](int i, int j) -> int32_t {
    if (leaderOf(i) == leaderOf(j)) return rng() % 8 == 0 ? OVERLAP_VALUE : 0;
    if (m.groupLeader[i] != -1 || m.groupLeader[j] != -1) return 0;
    if (rng() % 40 == 0) return OVERLAP_VALUE;
    return static_cast<int32_t>(rng() % spread);
  });
  return m;
}

TEST(SuggestPools, SameAsTheProfileTableOnRandomPanels) {
  std::mt19937 rng(17);
  DGTable dg{};
  for (int round = 0; round < 300; round++) {
    const int n = 1 + static_cast<int>(rng() % 70);
    const GroupMatrix m = random_folded_matrix(rng, n);
    const PrimerSet set = sized_set(n);
    const bool deltaG = rng() % 2;
    // A fresh process draws 0 every time; a later go of the dialogue starts
    // from whatever state the search left.
    const uint64_t state = round % 3 == 0 ? 0 : 1 + rng();
    seed_pool_rand(state);
    const int expected = profile_table_suggestion(deltaG ? &dg : nullptr, m, n);
    const int32_t drawAfterReference = pool_rand();
    seed_pool_rand(state);
    EXPECT_EQ(suggest_pools(deltaG ? &dg : nullptr, set, m), expected) << "round " << round << ", n " << n;
    EXPECT_EQ(pool_rand(), drawAfterReference) << "round " << round << ": the same draws were taken";
  }
}

TEST(SuggestPools, SameAsTheProfileTableOnPanelsOfSeveralHundredPrimers) {
  // Columns are gathered 256 at a time: sizes just past one block, between
  // blocks and over a few of them, in both modes.
  std::mt19937 rng(23);
  DGTable dg{};
  for (int n : {257, 300, 512, 513, 777}) {
    for (bool deltaG : {false, true}) {
      const GroupMatrix m = random_folded_matrix(rng, n);
      const PrimerSet set = sized_set(n);
      seed_pool_rand(0);
      const int expected = profile_table_suggestion(deltaG ? &dg : nullptr, m, n);
      seed_pool_rand(0);
      EXPECT_EQ(suggest_pools(deltaG ? &dg : nullptr, set, m), expected) << "n " << n << (deltaG ? ", deltaG" : "");
    }
  }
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
