// The certificates of a best split, each held against every split of small
// random panels: the bonds no split avoids never cost more than the best
// split, and the listed overlap-free two-pool split is the best one.
#include <gtest/gtest.h>

#include "exhaustive.hpp"
#include "fixtures.hpp"
#include "pooling/pool_bounds.hpp"

using namespace pool_test;

namespace {

struct BoundsCase {
  const char *name;
  PanelShape shape;
  int pools;
  int maxCount;
  bool balance;
  bool listable;  // two pools: the overlap-free splits can be listed
};

const BoundsCase kCases[] = {
    {"TwoPoolsNoOverlaps", {10, 0, Overlaps::None, 6}, 2, 0, false, true},
    {"TwoPoolsChain", {14, 0, Overlaps::Chain, 6}, 2, 0, false, true},
    {"TwoPoolsChainForced", {14, 3, Overlaps::Chain, 6}, 2, 0, false, true},
    {"TwoPoolsChainBalanced", {13, 0, Overlaps::Chain, 2}, 2, 0, true, true},
    {"TwoPoolsPairsMaxCount", {12, 2, Overlaps::Pairs, 4}, 2, 6, true, true},
    {"TwoPoolsOddRing", {9, 0, Overlaps::Ring, 6}, 2, 0, false, false},
    {"TwoPoolsFewValues", {14, 1, Overlaps::Pairs, 1}, 2, 0, false, true},
    {"ThreePools", {10, 0, Overlaps::Chain, 6}, 3, 0, false, false},
    {"ThreePoolsForced", {14, 3, Overlaps::Ring, 4}, 3, 0, true, false},
    {"ThreePoolsMaxCount", {9, 1, Overlaps::Pairs, 3}, 3, 4, false, false},
};

class Certificates : public testing::TestWithParam<BoundsCase> {};

TEST_P(Certificates, NeverClaimMoreThanEverySplitAllows) {
  const BoundsCase &c = GetParam();
  for (uint32_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    Panel panel = random_panel(c.shape, c.pools, seed);
    BalanceSpec balance{c.balance, c.balance ? panel.lengths : std::vector<int64_t>{}};
    const Optimum best = exhaustive_optimum(panel, c.pools, c.maxCount, balance);
    ASSERT_GT(best.splits, 0u);

    EXPECT_LE(unavoidable_cost(panel.matrix, panel.n), best.cost);

    if (c.pools != 2) continue;
    const ExactSplit listed = best_overlap_free_split(panel.matrix, panel.n, c.maxCount, balance);
    if (c.shape.overlaps == Overlaps::Ring) {
      // A ring of odd length leaves no overlap-free split, even, or broken by a missing link, some.
      if (listed.found) {
        EXPECT_LT(profile_top(listed.cost), OVERLAP_VALUE);
      }
    } else {
      EXPECT_EQ(listed.found, c.listable);
    }
    if (!listed.found) continue;
    EXPECT_EQ(listed.cost, best.cost);
    EXPECT_EQ(listed.balance, best.balance);
    EXPECT_TRUE(valid_split(panel, listed.pools, 2, c.maxCount));
    PrimerSet set = sized_set(panel.n);
    EXPECT_EQ(total_cost(listed.pools.data(), panel.matrix.pairValue.data(), set), listed.cost);
    EXPECT_EQ(balance_key(balance, listed.pools.data(), panel.matrix.groupLeader.data(), panel.n, 2),
              listed.balance);
  }
}

INSTANTIATE_TEST_SUITE_P(RandomPanels, Certificates, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The unavoidable bonds: each primer with itself, within a group, and between
// groups forced into one pool; nothing else.
TEST(UnavoidableCost, CountsOnlyPairsThatShareAPoolInEverySplit) {
  const int n = 5;  // groups {0, 1}, {2}, {3}, {4}; 2 and 4 forced into pool 1
  GroupMatrix m;
  m.groupLeader = {-1, 0, -1, -1, -1};
  m.fixedPool = {-1, -1, 1, -1, 1};
  m.poolsNeeded = 2;
  m.pairValue = table_of(n, [](int i, int j) { return i * 10 + j; });
  // Same-pool in every split: (0,1) = 1, (2,4) = 24, and the zero diagonal.
  EXPECT_EQ(unavoidable_cost(m, n), profile_from_counts(24, 1, 0, 0));
  m.pairValue[pair_index(3, 3, n)] = 24;  // a self-dimer at the same level
  EXPECT_EQ(unavoidable_cost(m, n), profile_from_counts(24, 2, 0, 0));
}

// A tiling chain of 30 amplicons is one component: one split to list, the
// alternating one; a group whose own amplicons overlap can never be split.
TEST(OverlapFreeSplit, TilingChainHasOneSplitAndAnInnerOverlapNone) {
  const int n = 30;
  GroupMatrix m;
  m.groupLeader.assign(n, -1);
  m.fixedPool.assign(n, -1);
  m.pairValue = table_of(n, [](int i, int j) { return j == i + 1 ? OVERLAP_VALUE : (i + j) % 4; });
  const ExactSplit listed = best_overlap_free_split(m, n, 0, {});
  ASSERT_TRUE(listed.found);
  EXPECT_EQ(listed.splitsListed, 1u);
  for (int i = 0; i + 1 < n; i++) EXPECT_NE(listed.pools[i], listed.pools[i + 1]);

  m.groupLeader[5] = 4;  // 4 and 5 now one group: their overlap stays in its pool
  EXPECT_FALSE(best_overlap_free_split(m, n, 0, {}).found);
}

TEST(OverlapFreeSplit, GivesUpBeyondItsLimits) {
  const int n = 24;  // 24 lone groups: 2^23 splits
  GroupMatrix m;
  m.groupLeader.assign(n, -1);
  m.fixedPool.assign(n, -1);
  m.pairValue = table_of(n, [](int i, int j) { return (i * j) % 5; });
  EXPECT_FALSE(best_overlap_free_split(m, n, 0, {}).found);
  m.fixedPool[0] = 0;  // 2^24 with a forced group
  EXPECT_FALSE(best_overlap_free_split(m, n, 0, {}, {30, 1e3}).found);  // over the work budget
  EXPECT_TRUE(best_overlap_free_split(m, n, 0, {}, {24, 1e10}).found);
}

}  // namespace
