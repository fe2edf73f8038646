// Bond profiles, random starts, incremental group moves, the total cost and
// the pseudo-random generator.
#include <gtest/gtest.h>

#include <omp.h>

#include <csignal>
#include <cstdlib>

#include "fixtures.hpp"
#include "pooling/pool_cost.hpp"

using namespace pool_test;

namespace {

// Packs a profile by hand: the top value in bits 48 and up, then 16-bit counts for the top, top-1
// and top-2 levels. So profile(3, 1, 0, 1) means top 3, one value at 3, none at 2 and one at 1.
BondProfile profile(uint64_t top, uint64_t c0, uint64_t c1, uint64_t c2) {
  return (top << 48) | (c0 << 32) | (c1 << 16) | c2;
}

// Builds a profile by adding each value to an empty profile, so the expected results below can be
// written as plain value lists.
BondProfile profile_of(std::initializer_list<int32_t> values) {
  BondProfile p = 0;
  for (int32_t v : values) p = profile_add(p, v);
  return p;
}

// Each case traces the shift rule. For {3, 3, 2, 4}, the state before 4 is (3, 2, 1, 0). Adding 4
// moves the old top count to top-1 and the old top-1 count to top-2, giving (4, 1, 2, 1).
TEST(BondProfile, AddsValuesAtTheirLevels) {
  struct {
    const char *name;
    std::initializer_list<int32_t> values;
    BondProfile expected;
  } cases[] = {
      {"empty", {}, 0},
      {"one value", {3}, profile(3, 1, 0, 0)},
      {"two below the top", {3, 1}, profile(3, 1, 0, 1)},
      {"far above the top resets the counts", {3, 1, 6}, profile(6, 1, 0, 0)},
      {"one above shifts the counts down once", {3, 3, 2, 4}, profile(4, 1, 2, 1)},
      {"two above shifts twice", {3, 3, 2, 5}, profile(5, 1, 0, 2)},
      {"below t-2 is not recorded", {9, 6, 5}, profile(9, 1, 0, 0)},
      {"zero counts like any value", {0, 0, 1}, profile(1, 1, 2, 0)},
      {"order does not matter", {1, 5, 4, 5, 3, 4}, profile_of({5, 5, 4, 4, 3, 1})},
      {"overlap value", {16384, 7}, profile(16384, 1, 0, 0)},
  };
  for (const auto &c : cases) EXPECT_EQ(profile_of(c.values), c.expected) << c.name;
}

TEST(BondProfile, CountsSaturate) {
  // Every count is at the 16-bit maximum, so adding a value at the top, top-1 or top-2 level must
  // leave the profile unchanged rather than carry into the next field.
  BondProfile p = profile(5, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(profile_add(p, 5), p);
  EXPECT_EQ(profile_add(p, 4), p);
  EXPECT_EQ(profile_add(p, 3), p);
}

// The expected gains keep the levels where current exceeds target and drop those where the target
// is higher. For example, (3, 2, 3, 0) against (3, 1, 1, 4) gives 1<<32 + 2<<16, not that sum
// minus 4. A target with a higher top gains 0.
TEST(BondProfile, GainOfAMove) {
  struct {
    const char *name;
    BondProfile current, target;
    uint64_t gain;
  } cases[] = {
      {"worse target", profile(3, 1, 0, 0), profile(4, 1, 0, 0), 0},
      {"empty target", profile(3, 2, 0, 1), 0, profile(3, 2, 0, 1)},
      {"lower top", profile(7, 1, 0, 0), profile(4, 3, 3, 3), uint64_t{3} << 48},
      {"fewer at t-1 in the target", profile(3, 2, 1, 0), profile(3, 1, 2, 0), uint64_t{1} << 32},
      {"fewer at t-2 in the target", profile(3, 2, 3, 0), profile(3, 1, 1, 4), (uint64_t{1} << 32) + (uint64_t{2} << 16)},
      {"plain difference", profile(3, 2, 3, 5), profile(3, 1, 1, 4), profile(3, 2, 3, 5) - profile(3, 1, 1, 4)},
      {"equal", profile(3, 2, 3, 5), profile(3, 2, 3, 5), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(profile_gain(c.current, c.target), c.gain) << c.name;
}

// Independent xorshift64* step used to check pool_rand. The final shift by 33 leaves 31 bits, so
// every output fits a non-negative int32_t.
uint64_t reference_xorshift(uint64_t &s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return (s * 0x2545F4914F6CDD1Dull) >> 33;
}

TEST(PoolRand, ZeroStateDrawsZero) {
  seed_pool_rand(0);
  // An all-zero state stays zero under the shifts and xors, so every draw is 0. Later tests rely
  // on this to make placement deterministic.
  for (int i = 0; i < 5; i++) EXPECT_EQ(pool_rand(), 0);
}

TEST(PoolRand, SeededStateGivesTheXorshiftSequence) {
  seed_pool_rand(1);
  uint64_t s = 1;
  for (int i = 0; i < 20; i++) {
    int32_t r = pool_rand();
    EXPECT_EQ(static_cast<uint64_t>(r), reference_xorshift(s));
    EXPECT_GE(r, 0);
  }
  // Reseeds to zero so tests that run afterwards start from the known all-zero state.
  seed_pool_rand(0);
}

// Exits with 0 when, in a fresh process, the first draw of thread 1 advances
// the shared state once and thread 1 starts from that step's output.
[[noreturn]] void check_thread_seeding() {
  seed_pool_rand(1);
  // Turning off dynamic teams makes the runtime honour the request for two threads. The team size
  // is still checked below, because thread 1 must exist for the comparison to mean anything.
  omp_set_dynamic(0);
  omp_set_num_threads(2);
  int32_t drawnByThread1 = -1;
  int team = 0;
#pragma omp parallel
  {
    // Only thread 1 draws. Thread 0 records the team size, so the main state is touched only by
    // thread 1's seeding.
    if (omp_get_thread_num() == 1) drawnByThread1 = pool_rand();
    if (omp_get_thread_num() == 0) team = omp_get_num_threads();
  }
  uint64_t shared = 1;
  // Advancing the shared copy once yields the output that thread 1 must use as its own state. Its
  // draw is then one xorshift step from that output.
  uint64_t own = reference_xorshift(shared);  // entry for thread 1: b + 1 - 1
  // The main thread's next draw after the region must be the second step of the shared state. This
  // shows that seeding thread 1 consumed exactly one step.
  const bool ok = team == 2 && static_cast<uint64_t>(drawnByThread1) == reference_xorshift(own) &&
                  static_cast<uint64_t>(pool_rand()) == reference_xorshift(shared);
  // _Exit ends the child process immediately with the verdict code, without returning into the
  // test framework. Exit code 3 marks a mismatch.
  std::_Exit(ok ? 0 : 3);
}

TEST(PoolRandDeathTest, OtherThreadsStartFromOneStepOfTheSharedState) {
  // The threadsafe style re-runs the test binary for the child. The OpenMP runtime and the
  // generator state therefore start fresh in a new process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_thread_seeding(), testing::ExitedWithCode(0), "");
}

// Profiles computed from scratch, the definition randomise_pools follows.
std::vector<BondProfile> scratch_profiles(int n, const std::vector<int32_t> &table, const std::vector<int32_t> &pools,
                                          int P) {
  // Index k * P + q holds primer k's profile against every other primer in pool q. The pair (k, k)
  // is skipped, so diagonal values never enter.
  std::vector<BondProfile> prof(static_cast<size_t>(n) * P, 0);
  for (int k = 0; k < n; k++)
    for (int l = 0; l < n; l++)
      if (l != k) prof[k * P + pools[l]] = profile_add(prof[k * P + pools[l]], table[pair_index(k, l, n)]);
  return prof;
}

using Placement = PoolAssignment;

GroupMatrix matrix_of(const std::vector<int32_t> &leaders, const std::vector<int32_t> &fixed,
                      const std::vector<int32_t> &table) {
  GroupMatrix m;
  m.pairValue = table;
  m.groupLeader = leaders;
  m.fixedPool = fixed;
  return m;
}

// The outputs are filled with -7 and 12345 first, so the checks can only pass if randomise_pools
// overwrites every pool, count and profile.
Placement randomise(int n, const std::vector<int32_t> &leaders, const std::vector<int32_t> &fixed,
                    const std::vector<int32_t> &table, int P, int maxCount) {
  Placement p;
  EXPECT_TRUE(size_assignment(p, n, P));
  p.pools.assign(n, -7);
  p.counts.assign(P, -7);
  p.profiles.assign(static_cast<size_t>(n) * P, 12345);
  randomise_pools(matrix_of(leaders, fixed, table), maxCount, p);
  return p;
}

// Eight groups: leaders 0, 2, 4, ... with one member each; group 2 fixed to pool 1.
struct GroupedFixture {
  static constexpr int n = 16;
  std::vector<int32_t> leaders, fixed, table;
  GroupedFixture() {
    leaders.assign(n, -1);
    fixed.assign(n, -1);
    // Every odd primer is the single member of the even primer just before it, giving eight groups
    // led by 0, 2, ..., 14.
    for (int i = 1; i < n; i += 2) leaders[i] = i - 1;
    fixed[2] = 1;
    std::mt19937 rng(11);
    // Random values go only to pairs of two leaders; rng advances only for those pairs, in the
    // order table_of visits i < j.
    table = table_of(n, [&](int i, int j) {
      if (leaders[i] != -1 || leaders[j] != -1) return 0;  // folded: members hold 0
      return static_cast<int>(rng() % 9);
    });
  }
};

TEST(RandomisePools, PlacesFixedGroupsAndMembersAndComputesProfiles) {
  GroupedFixture f;
  // A maxCount of 0 places no limit on groups per pool; 3 forces the limit to be respected.
  for (int maxCount : {0, 3}) {
    seed_pool_rand(99);
    Placement p = randomise(f.n, f.leaders, f.fixed, f.table, 3, maxCount);
    EXPECT_EQ(p.pools[2], 1);
    std::vector<int32_t> counts(3, 0);
    for (int i = 0; i < f.n; i++) {
      ASSERT_GE(p.pools[i], 0);
      ASSERT_LT(p.pools[i], 3);
      // Counts are per group: only leaders are counted, and members must share their leader's
      // pool.
      if (f.leaders[i] == -1) counts[p.pools[i]]++;
      else EXPECT_EQ(p.pools[i], p.pools[f.leaders[i]]);
    }
    EXPECT_EQ(p.counts, counts);
    if (maxCount) {
      for (int c : counts) EXPECT_LE(c, maxCount);
    }
    // Profiles must match a full recomputation for every primer, members included.
    EXPECT_EQ(p.profiles, scratch_profiles(f.n, f.table, p.pools, 3));
  }
  seed_pool_rand(0);
}

TEST(RandomisePools, ZeroStatePutsEveryFreeGroupInTheFirstPoolWithRoom) {
  GroupedFixture f;
  seed_pool_rand(0);
  // With every draw 0, the fixed leader 2 goes to pool 1 first. Then 0 and 4 fill pool 0 up to
  // maxCount 2, and 6 joins 2 in pool 1. Leaders 8 and 10 go to pool 2, and 12 and 14 go to pool
  // 3.
  Placement p = randomise(f.n, f.leaders, f.fixed, f.table, 4, 2);
  // Leaders 0..14 step 2, leader 2 fixed to pool 1.
  std::vector<int32_t> expectLeaders = {0, 1, 0, 1, 2, 2, 3, 3};
  for (int g = 0; g < 8; g++) EXPECT_EQ(p.pools[2 * g], expectLeaders[g]) << g;
}

class RandomisePoolsStops : public testing::Test {
 protected:
  // Each abort runs in a child process with the fresh-process death test style. Stderr must match
  // the whole message.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RandomisePoolsStops, FixedPoolBeyondThePools) {
  std::vector<int32_t> leaders = {-1, 0, -1}, fixed = {2, 2, -1}, table(6, 0);
  // Group 0 with its member is fixed to pool index 2 while only pools 0 and 1 exist. The message
  // reports it as pool 3.
  EXPECT_EXIT(randomise(3, leaders, fixed, table, 2, 0), testing::KilledBySignal(SIGABRT),
              "^ERROR: fixing primer to pool 3 when there's only 2 pools\n$");
}

// Two lone primers fixed to pool 0 exceed maxCount 1 when there are only 2 pools.
TEST_F(RandomisePoolsStops, FixedGroupsOverMaxCount) {
  std::vector<int32_t> leaders = {-1, -1, -1}, fixed = {0, 0, -1}, table(6, 0);
  EXPECT_EXIT(randomise(3, leaders, fixed, table, 2, 1), testing::KilledBySignal(SIGABRT),
              "^randomise_pools ERROR: maxCount too small for fixed primer in pool 1\n$");
}

// Three free groups cannot fit into 2 pools of at most one group each, so placement of the last
// one fails.
TEST_F(RandomisePoolsStops, FreeGroupsOverMaxCount) {
  std::vector<int32_t> leaders = {-1, -1, -1}, fixed = {-1, -1, -1}, table(6, 0);
  EXPECT_EXIT(randomise(3, leaders, fixed, table, 2, 1), testing::KilledBySignal(SIGABRT),
              "^randomise_pools ERROR: maxCount 1 too small, can't fit primer 2 into any pool\n$");
}

TEST(RandomisePools, OneGroupPerPoolLetsFixedGroupsShare) {
  // The pool-number suggestion's call: as many pools as primers, maxCount 1.
  std::vector<int32_t> leaders = {-1, -1, -1}, fixed = {0, 0, -1}, table(6, 0);
  seed_pool_rand(0);
  // The same fixed pair that aborts with 2 pools is accepted with 3. Pool 0 ends up with 2 groups
  // despite maxCount 1, and the free primer goes to pool 1, the first pool with room.
  Placement p = randomise(3, leaders, fixed, table, 3, 1);
  EXPECT_EQ(p.pools, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(p.counts, (std::vector<int32_t>{2, 1, 0}));
}

// Moves every free leader at random and checks the incremental update.
template <class Check>
void random_moves(const std::vector<int32_t> &leaders, const std::vector<int32_t> &fixed,
                  const std::vector<int32_t> &table, int P, Check check) {
  const int n = static_cast<int>(leaders.size());
  seed_pool_rand(5);
  Placement p = randomise(n, leaders, fixed, table, P, 0);
  const GroupMatrix matrix = matrix_of(leaders, fixed, table);
  std::vector<int> movable;
  for (int k = 0; k < n; k++)
    if (leaders[k] == -1 && fixed[k] == -1) movable.push_back(k);
  std::mt19937 rng(17);
  for (int step = 0; step < 300; step++) {
    int k = movable[rng() % movable.size()];
    // A shift s in 0 .. P-2 never selects the current pool; this needs P of at least 2.
    int s = static_cast<int>(rng() % (P - 1));
    int from = p.pools[k];
    // Move index k * (P - 1) + s encodes group k and the shift. With P = 4, starting in pool 3
    // with s = 1, the group lands in (3 + 1 + 1) % 4 = 1.
    move_group(k * (P - 1) + s, matrix, p);
    ASSERT_EQ(p.pools[k], (from + s + 1) % P);
    check(p);
  }
  seed_pool_rand(0);
}

// All primers are lone here, so each move must keep every full profile and count exact.
TEST(MoveGroup, KeepsProfilesExactForLonePrimers) {
  const int n = 12, P = 4;
  std::mt19937 rng(23);
  std::vector<int32_t> leaders(n, -1), fixed(n, -1);
  fixed[5] = 2;
  std::vector<int32_t> table = table_of(n, [&](int, int) { return static_cast<int>(rng() % 7); });
  random_moves(leaders, fixed, table, P, [&](const Placement &p) {
    ASSERT_EQ(p.profiles, scratch_profiles(n, table, p.pools, P));
    std::vector<int32_t> counts(P, 0);
    for (int i = 0; i < n; i++) counts[p.pools[i]]++;
    ASSERT_EQ(p.counts, counts);
  });
}

TEST(MoveGroup, MovesMembersAndKeepsLeaderTopsRight) {
  GroupedFixture f;
  const int P = 3;
  random_moves(f.leaders, f.fixed, f.table, P, [&](const Placement &p) {
    std::vector<BondProfile> exact = scratch_profiles(f.n, f.table, p.pools, P);
    std::vector<int32_t> counts(P, 0);
    for (int i = 0; i < f.n; i++) {
      if (f.leaders[i] != -1) {
        ASSERT_EQ(p.pools[i], p.pools[f.leaders[i]]);
        continue;
      }
      counts[p.pools[i]]++;
      // With groups, only the top of each leader's profile is required to match the recomputation;
      // lower counts and members' profiles are not checked.
      for (int q = 0; q < P; q++) ASSERT_EQ(profile_top(p.profiles[i * P + q]), profile_top(exact[i * P + q]));
    }
    ASSERT_EQ(p.counts, counts);
  });
}

TEST(MoveGroup, SquareTableGivesTheSameMoves) {
  GroupedFixture f;
  // These edits show that the square-table overload agrees with the triangular one even where
  // entries are not the usual zeros.
  f.table[pair_index(3, 3, f.n)] = 4;  // a diagonal entry, never read by a move
  f.table[pair_index(1, 9, f.n)] = 2;  // a member entry that is not 0
  SquareTable square = square_table(f.table.data(), f.n);
  ASSERT_EQ(square.n, f.n);
  // The square copy is symmetric, with entry (i, j) equal to the triangular pair value, including
  // the diagonal.
  for (int i = 0; i < f.n; i++)
    for (int j = 0; j < f.n; j++) ASSERT_EQ(square.values[i * f.n + j], f.table[pair_index(i, j, f.n)]);
  const int P = 3;
  seed_pool_rand(8);
  Placement a = randomise(f.n, f.leaders, f.fixed, f.table, P, 0);
  // Both placements start identical, and each step applies the same move index to both, so any
  // divergence comes from the table form.
  Placement b = a;
  const GroupMatrix matrix = matrix_of(f.leaders, f.fixed, f.table);
  std::mt19937 rng(4);
  for (int step = 0; step < 300; step++) {
    int k = 2 * static_cast<int>(rng() % 8);
    if (k == 2) continue;  // fixed
    int m = k * (P - 1) + static_cast<int>(rng() % (P - 1));
    move_group(m, matrix, a);
    move_group(m, square, matrix, b);
    ASSERT_EQ(a.pools, b.pools);
    ASSERT_EQ(a.counts, b.counts);
    ASSERT_EQ(a.profiles, b.profiles);
  }
  seed_pool_rand(0);
  // An empty table yields an empty square.
  EXPECT_EQ(square_table(f.table.data(), 0).n, 0);
}

TEST(TotalCost, CountsPairsSharingAPoolWithTheDiagonal) {
  const int n = 4;
  std::vector<int32_t> table = table_of(n, [](int i, int j) { return i + j; });  // (0,1)=1 ... (2,3)=5
  PrimerSet set = sized_set(n);
  std::vector<int32_t> pools = {0, 1, 0, 1};
  // Same-pool pairs: four diagonal zeros, (0,2) = 2 and (1,3) = 4.
  EXPECT_EQ(total_cost(pools.data(), table.data(), set), profile_of({0, 0, 0, 0, 2, 4}));
  // Diagonal pairs count as sharing a pool. The cost above is therefore top 4, one value at 4 and
  // one at 2, plus the four diagonal zeros.
  std::vector<int32_t> together = {0, 0, 0, 0};
  // With all four primers together, the worst pair is (2, 3) = 5.
  EXPECT_EQ(profile_top(total_cost(together.data(), table.data(), set)), 5);
}

TEST(TotalCost, EqualsAddingEverySharedPairInOrder) {
  // Many pools, lone primers and groups, values around the top and far below,
  // and a pool so full that counts saturate.
  std::mt19937 rng(29);
  for (int trial = 0; trial < 20; trial++) {
    // Trial 0 puts 600 primers in one pool with off-diagonal values 0 or 1. Its 180,300 pairs
    // leave roughly 90,000 at each value, past the 65,535 count limit.
    const int n = trial == 0 ? 600 : 1 + static_cast<int>(rng() % 60);
    const int P = trial == 0 ? 1 : 1 + static_cast<int>(rng() % 5);
    // Trials divisible by 3 draw from 0 .. 29, so many values fall far below the top and must be
    // dropped.
    std::vector<int32_t> table = table_of(n, [&](int, int) { return static_cast<int>(rng() % (trial == 0 ? 2 : trial % 3 ? 6 : 30)); });
    for (int i = 0; i < n; i++) table[pair_index(i, i, n)] = static_cast<int>(rng() % 3);
    std::vector<int32_t> pools(n);
    for (int32_t &p : pools) p = static_cast<int32_t>(rng() % P);
    BondProfile expected = 0;
    // The reference starts j at i, so each diagonal value is added once for every primer.
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++)
        if (pools[i] == pools[j]) expected = profile_add(expected, table[pair_index(i, j, n)]);
    PrimerSet set = sized_set(n);
    EXPECT_EQ(total_cost(pools.data(), table.data(), set), expected) << "trial " << trial;
    if (trial == 0) {
      EXPECT_EQ((expected >> 16) & 0xFFFF, 0xFFFFu);  // about 90,000 zeros: saturated
    }
  }
}

}  // namespace
