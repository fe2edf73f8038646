// The pool search: ends by itself on a perfect split, refuses impossible
// settings, is reproducible when predictable, stops on Control-C with its
// best pools, ends even when maxCount leaves a shake no move, and separates
// the overlapping amplicons of a tiling panel.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "exhaustive.hpp"
#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_cost.hpp"
#include "pooling/pool_search.hpp"
#include "thermo/dg_model.hpp"

using namespace pool_test;

namespace {

std::atomic<int> testHandlerCalls{0};
extern "C" void test_sigint_handler(int) { testHandlerCalls++; }

// Installs a harmless SIGINT handler for the test's duration, so that a stray
// interrupt cannot end the test program; the search must put it back.
struct TestSigint {
  TestSigint() { std::signal(SIGINT, test_sigint_handler); }
  ~TestSigint() { std::signal(SIGINT, SIG_DFL); }
  static bool current() {
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    return sa.sa_handler == test_sigint_handler;
  }
};

// Presses Control-C (SIGINT to this process) once the search has put its own
// handler in place and `delayMs` more have passed, unless the search has
// ended by then (a search that proves its best split stops by itself).
class ControlC {
 public:
  explicit ControlC(int delayMs)
      : thread_([this, delayMs] {
          while (TestSigint::current() && !over_) usleep(1000);
          const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
          while (!over_ && std::chrono::steady_clock::now() < due) usleep(1000);
          if (!over_ && !TestSigint::current()) kill(getpid(), SIGINT);
        }) {}
  ~ControlC() {
    over_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> over_{false};
  std::thread thread_;
};

// A matrix from explicit groups: leaders, fixed pools and leader-pair values.
GroupMatrix matrix_of(std::vector<int32_t> leaders, std::vector<int32_t> fixed,
                      std::vector<std::tuple<int, int, int32_t>> bonds) {
  const int n = static_cast<int>(leaders.size());
  GroupMatrix m;
  m.pairValue.assign(pair_table_size(n), 0);
  for (auto [i, j, v] : bonds) m.pairValue[pair_index(i, j, n)] = v;
  m.groupLeader = std::move(leaders);
  m.fixedPool = std::move(fixed);
  int32_t largest = -1;
  for (int32_t f : m.fixedPool) largest = std::max(largest, f);
  m.poolsNeeded = largest + 1;
  return m;
}

// The heading the search prints above its statistics in score form.
const std::string scoreHeading =
    "Pairs of primer groups in one pool by the score of their strongest bond (a pair of groups counts once; every "
    "other pair of primers counts at 0):\n";

// The move count of a closing line "%ld moves (1 second) = %ld/sec\n" that is
// all of `text`, or -1.
long moves_line(const std::string &text) {
  long moves = -1, rate = -1;
  int used = 0;
  if (std::sscanf(text.c_str(), "%ld moves (1 second) = %ld/sec\n%n", &moves, &rate, &used) != 2) return -1;
  if (static_cast<size_t>(used) != text.size() || text.back() != '\n') return -1;
  return moves;
}

// The last line of a text that ends with a line end.
std::string last_line(const std::string &text) {
  size_t from = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
  return from == std::string::npos ? text : text.substr(from + 1);
}

struct SearchRun {
  std::vector<int32_t> pools;
  std::string err;    // the search's messages up to its closing warnings
  std::string added;  // the lines after them: a best-possible line, one line per pool
  PoolSearchOutcome outcome;
};

// Splits standard error after the closing lines: from a "This split is the
// best possible" line, or else from the first line of the per-pool tail.
void split_added(SearchRun &r) {
  size_t cut = r.err.rfind("This split is the best possible");
  if (cut == std::string::npos) cut = r.err.rfind("Pool 1: ");
  if (cut == std::string::npos || (cut > 0 && r.err[cut - 1] != '\n')) return;
  r.added = r.err.substr(cut);
  r.err.resize(cut);
}

SearchRun search(int P, bool predictable, int maxCount, const GroupMatrix &m, int n, const DGTable *dg = nullptr) {
  PrimerSet set = sized_set(n);
  testing::internal::CaptureStderr();
  SearchRun r;
  r.pools = optimise_pools(P, 0, predictable, dg, maxCount, set, m, {}, &r.outcome);
  r.err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
  split_added(r);
  return r;
}

class PoolSearch : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  void TearDown() override { omp_set_num_threads(2); }
  std::string parallel_line() const {
    return GetParam() > 1 ? "Parallelising pool trials: " + std::to_string(GetParam()) + " threads\n" : "";
  }
};

TEST_P(PoolSearch, SeparatesTwoBondingGroupsAndEndsByItself) {
  TestSigint guard;
  GroupMatrix m = matrix_of({-1, 0, -1, 2}, {-1, -1, -1, -1}, {{0, 2, 5}});
  SearchRun r = search(2, false, 0, m, 4);
  ASSERT_EQ(r.pools.size(), 4u);
  EXPECT_NE(r.pools[0], r.pools[2]);
  EXPECT_EQ(r.pools[0], r.pools[1]);
  EXPECT_EQ(r.pools[2], r.pools[3]);
  // A thread reports its perfect final state itself; the driver adds only the moves line.
  const std::string expected = parallel_line() +
                               "OK, here goes... (press Control-C to stop)\n" + scoreHeading +
                               "0\t6\tPool sizes: 1|1 products\n";
  ASSERT_TRUE(r.err.starts_with(expected)) << r.err;
  const long moves = moves_line(r.err.substr(expected.size()));
  EXPECT_GE(moves, 0) << r.err;
  EXPECT_LE(moves, GetParam());  // at most one move per thread from a random start
  EXPECT_EQ(r.added,
            "This split is the best possible: every bond left in a pool is one that no split avoids.\n"
            "Pool 1: 1 group, 2 primers\nPool 2: 1 group, 2 primers\n");
  EXPECT_TRUE(r.outcome.provenBest);
  EXPECT_TRUE(TestSigint::current());
}

TEST_P(PoolSearch, RefusesImpossibleSettings) {
  TestSigint guard;
  GroupMatrix allFixed = matrix_of({-1, 0, -1}, {0, 0, 1}, {});
  SearchRun r = search(2, false, 0, allFixed, 3);
  EXPECT_TRUE(r.pools.empty());
  EXPECT_EQ(r.err, "Can't move anything!\n");

  GroupMatrix third = matrix_of({-1, 0, -1}, {2, 2, -1}, {});
  r = search(2, false, 0, third, 3);
  EXPECT_TRUE(r.pools.empty());
  EXPECT_EQ(r.err, "ERROR: @3:primers need at least 3 pools, but only got 2\n");

  GroupMatrix missing;
  r = search(2, false, 0, missing, 3);
  EXPECT_TRUE(r.pools.empty());
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(TestSigint::current());
}

TEST_P(PoolSearch, ShakeWithEveryTargetFullRestartsInsteadOfHanging) {
  // Groups A and B are fixed to pool 1 and bond; C is free. With two groups
  // per pool, C can never join A and B, so no shake move is ever allowed.
  TestSigint guard;
  GroupMatrix m = matrix_of({-1, 0, -1, 2, -1, 4}, {0, 0, 0, 0, -1, -1}, {{0, 2, 5}});
  SearchRun r;
  {
    ControlC press(300);
    r = search(2, false, 2, m, 6);
  }
  ASSERT_EQ(r.pools, (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
  EXPECT_NE(r.err.find("... looks like this is the best I can do:\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("0\t12\n1\t0\n2\t0\n3\t0\n4\t0\n5\t1\tPool sizes: 2|1 products\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
  EXPECT_TRUE(TestSigint::current());
  EXPECT_EQ(testHandlerCalls.load(), 0);
}

TEST_P(PoolSearch, ControlCKeepsTheBestPoolsAndWarnsOfOverlaps) {
  // Four groups whose amplicons all overlap cannot fit in two pools; at best
  // two pairs share a pool, more than the one its triangles (all sharing a
  // pair) prove, so only Control-C ends the search.
  TestSigint guard;
  std::vector<std::tuple<int, int, int32_t>> overlaps;
  for (int a = 0; a < 4; a++)
    for (int b = a + 1; b < 4; b++) overlaps.emplace_back(a, b, OVERLAP_VALUE);
  GroupMatrix m = matrix_of({-1, -1, -1, -1}, {-1, -1, -1, -1}, overlaps);
  SearchRun r;
  {
    ControlC press(300);
    r = search(2, false, 0, m, 4);
  }
  ASSERT_EQ(r.pools.size(), 4u);
  EXPECT_EQ(std::count(r.pools.begin(), r.pools.end(), 0), 2);
  const std::string tail =
      "Overlaps\t2\tPool sizes: 2|2 products\n";
  EXPECT_NE(r.err.find("... looks like this is the best I can do:\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(tail), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      "WARNING: There are still overlaps in these pools.\nMaybe you should have let it run longer\n"
      "to see if these overlaps can be eliminated.\n"))
      << r.err;
  EXPECT_TRUE(r.added.ends_with("\ninterrupted\n")) << r.added;
  EXPECT_EQ(r.outcome.stopReason, StopReason::Interrupted);
  EXPECT_TRUE(TestSigint::current());
}

TEST_P(PoolSearch, GivesUpWhenNoClimbFindsAnyMove) {
  // Four mutually overlapping groups in two pools of at most two: every
  // start fills both pools, so no climb can make a move and no shake is
  // possible; fresh starts alone must count towards giving up. Control-C is
  // only a safety net here.
  TestSigint guard;
  std::vector<std::tuple<int, int, int32_t>> overlaps;
  for (int j = 1; j < 4; j++)
    for (int i = 0; i < j; i++) overlaps.emplace_back(i, j, OVERLAP_VALUE);
  GroupMatrix m = matrix_of({-1, -1, -1, -1}, {-1, -1, -1, -1}, overlaps);
  PrimerSet set = sized_set(4);
  PoolSearchOptions options;
  options.giveUpMoves = 100;
  std::vector<int32_t> pools;
  PoolSearchOutcome outcome;
  testing::internal::CaptureStderr();
  {
    ControlC press(5000);
    pools = optimise_pools(2, 0, false, nullptr, 2, set, m, options, &outcome);
  }
  const std::string err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
  EXPECT_EQ(pools.size(), 4u);
  EXPECT_EQ(outcome.stopReason, StopReason::Stall);
  EXPECT_EQ(err.find("interrupted"), std::string::npos) << err;
  EXPECT_NE(err.find("Too many moves without improvement: giving up\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: There are still overlaps in these pools,\neven after this number of moves.\n"),
            std::string::npos)
      << err;
}

TEST_P(PoolSearch, KeepsMaxCountFixedPoolsAndGroupsTogether) {
  // 24 groups of two primers in 4 pools, at most 7 groups per pool; two
  // groups fixed; random bonds between leaders.
  TestSigint guard;
  const int groups = 24, n = 2 * groups, P = 4;
  std::vector<int32_t> leaders(n), fixed(n, -1);
  for (int i = 0; i < n; i++) leaders[i] = i % 2 ? i - 1 : -1;
  fixed[0] = fixed[1] = 3;
  fixed[10] = 0;
  std::vector<std::tuple<int, int, int32_t>> bonds;
  std::mt19937 rng(5);
  for (int a = 0; a < n; a += 2)
    for (int b = a + 2; b < n; b += 2) bonds.emplace_back(a, b, static_cast<int32_t>(rng() % 12));
  GroupMatrix m = matrix_of(leaders, fixed, bonds);
  SearchRun r;
  {
    ControlC press(300);
    r = search(P, false, 7, m, n);
  }
  ASSERT_EQ(r.pools.size(), static_cast<size_t>(n));
  std::vector<int> counts(P, 0);
  for (int i = 0; i < n; i += 2) {
    EXPECT_EQ(r.pools[i + 1], r.pools[i]);
    ASSERT_GE(r.pools[i], 0);
    ASSERT_LT(r.pools[i], P);
    counts[r.pools[i]]++;
  }
  for (int c : counts) EXPECT_LE(c, 7);
  EXPECT_EQ(r.pools[0], 3);
  EXPECT_EQ(r.pools[10], 0);
  EXPECT_GT(moves_line(last_line(r.err)), 0) << r.err;
}

TEST_P(PoolSearch, SeparatesEveryOverlapOfATilingPanel) {
  // 60 amplicons tiled along a genome, each overlapping its neighbours (and,
  // for three pools, the next but one as well), with random weaker bonds:
  // single moves stall with same-pool neighbours left over, which only
  // flipping a whole alternating run can remove.
  TestSigint guard;
  const int groups = 60, n = 2 * groups;
  for (int P : {2, 3}) {
    std::vector<int32_t> leaders(n);
    for (int i = 0; i < n; i++) leaders[i] = i % 2 ? i - 1 : -1;
    std::vector<std::tuple<int, int, int32_t>> bonds;
    std::mt19937 rng(P);
    for (int a = 0; a < groups; a++)
      for (int b = a + 1; b < groups; b++)
        bonds.emplace_back(2 * a, 2 * b, b - a < P ? OVERLAP_VALUE : static_cast<int32_t>(rng() % 9));
    GroupMatrix m = matrix_of(leaders, std::vector<int32_t>(n, -1), bonds);
    SearchRun r;
    {
      ControlC press(500);
      r = search(P, false, P == 2 ? groups / 2 : 0, m, n);
    }
    ASSERT_EQ(r.pools.size(), static_cast<size_t>(n)) << P;
    for (int a = 0; a + 1 < groups; a++)
      for (int b = a + 1; b < groups && b - a < P; b++) EXPECT_NE(r.pools[2 * a], r.pools[2 * b]) << P << ": " << a << "," << b;
    const size_t last = r.err.find("... looks like this is the best I can do:\n");
    ASSERT_NE(last, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Overlaps", last), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
  }
}

// Whenever the search says its split is the best possible, no split of the
// panel is better: checked against every split of small random panels (with
// groups, forced pools, overlaps, maxCount and balance), on 1 and 2 threads.
TEST_P(PoolSearch, ClaimsTheBestPossibleOnlyWhenEverySplitAgrees) {
  TestSigint guard;
  struct Case {
    PanelShape shape;
    int pools, maxCount;
    bool balance;
    bool mustProve;  // two pools whose overlap-free splits can be listed
  } cases[] = {
      {{10, 0, Overlaps::None, 6}, 2, 0, false, true},   {{14, 0, Overlaps::Chain, 6}, 2, 0, false, true},
      {{14, 3, Overlaps::Chain, 4}, 2, 0, true, true},   {{12, 2, Overlaps::Pairs, 4}, 2, 6, true, true},
      {{9, 0, Overlaps::Ring, 6}, 2, 0, false, false},   {{10, 0, Overlaps::Chain, 6}, 3, 0, false, false},
      {{11, 3, Overlaps::Ring, 1}, 3, 0, false, false},  {{9, 2, Overlaps::None, 0}, 3, 0, false, false},
      {{9, 1, Overlaps::Pairs, 3}, 3, 4, true, false},
  };
  int claims = 0;
  for (const Case &c : cases) {
    for (uint32_t seed = 1; seed <= 2; seed++) {
      SCOPED_TRACE(testing::Message() << c.shape.groups << " groups, " << c.pools << " pools, seed " << seed);
      Panel panel = random_panel(c.shape, c.pools, seed);
      PoolSearchOptions options;
      options.balance = {c.balance, panel.lengths};
      PrimerSet set = sized_set(panel.n);
      PoolSearchOutcome outcome;
      testing::internal::CaptureStderr();
      std::vector<int32_t> pools =
          optimise_pools(c.pools, 0.005, false, nullptr, c.maxCount, set, panel.matrix, options, &outcome);
      const std::string err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
      ASSERT_TRUE(valid_split(panel, pools, c.pools, c.maxCount)) << err;
      const BondProfile cost = total_cost(pools.data(), panel.matrix.pairValue.data(), set);
      EXPECT_EQ(outcome.cost, cost);
      if (c.mustProve) {
        EXPECT_TRUE(outcome.provenBest) << err;
      }
      EXPECT_EQ(outcome.provenBest, err.find("This split is the best possible") != std::string::npos) << err;
      if (!outcome.provenBest) continue;
      claims++;
      const Optimum best = exhaustive_optimum(panel, c.pools, c.maxCount, options.balance);
      EXPECT_EQ(cost, best.cost) << err;
      EXPECT_EQ(balance_key(options.balance, pools.data(), panel.matrix.groupLeader.data(), panel.n, c.pools),
                best.balance)
          << err;
    }
  }
  EXPECT_GT(claims, 8);  // the table holds claims beyond the listed ones
}

// 13 groups whose self-dimers (6) outrank every bond between them (at most
// 3, below what a profile records): every split costs the same. Without
// balance the first split found is proven best as it stands; with it the
// pools come out 7|6 with the least spread of amplicon length there is. The
// climbs see no cost to gain; the balancing pass at each local optimum evens
// the split out until it is the best listed one, which ends the search as
// proven (a short give-up limit keeps a failure from running long).
TEST_P(PoolSearch, BalancePicksTheEvenSplitAmongEqualCosts) {
  TestSigint guard;
  const int groups = 13, n = 2 * groups;
  Panel panel;
  panel.n = n;
  std::vector<int32_t> leaders(n), fixed(n, -1);
  for (int i = 0; i < n; i++) leaders[i] = i % 2 ? i - 1 : -1;
  std::vector<std::tuple<int, int, int32_t>> bonds;
  std::mt19937 rng(13);
  for (int a = 0; a < n; a += 2)
    for (int b = a + 2; b < n; b += 2) bonds.emplace_back(a, b, static_cast<int32_t>(rng() % 4));
  panel.matrix = matrix_of(leaders, fixed, bonds);
  for (int i = 0; i < n; i++) panel.matrix.pairValue[pair_index(i, i, n)] = 6;
  panel.lengths.assign(n, 0);
  for (int a = 0; a < n; a += 2) panel.lengths[a] = 300 + static_cast<int64_t>(rng() % 150);
  PrimerSet set = sized_set(n);

  for (bool balance : {false, true}) {
    SCOPED_TRACE(balance);
    PoolSearchOptions options;
    options.balance = {balance, panel.lengths};
    options.giveUpMoves = 20000;
    PoolSearchOutcome outcome;
    testing::internal::CaptureStderr();
    std::vector<int32_t> pools = optimise_pools(2, 0, false, nullptr, 0, set, panel.matrix, options, &outcome);
    const std::string err = ambrel_test::whole_second_durations(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(valid_split(panel, pools, 2, 0)) << err;
    EXPECT_TRUE(outcome.provenBest) << err;
    EXPECT_EQ(outcome.stopReason, StopReason::ProvenBest) << err;
    const Optimum best = exhaustive_optimum(panel, 2, 0, options.balance);
    EXPECT_EQ(outcome.cost, best.cost);
    if (!balance) continue;
    EXPECT_EQ(balance_key(options.balance, pools.data(), leaders.data(), n, 2), best.balance);
    int inFirst = 0;
    for (int a = 0; a < n; a += 2) inFirst += pools[a] == 0;
    EXPECT_TRUE(inFirst == 6 || inFirst == 7) << err;
    EXPECT_NE(err.find(inFirst == 7 ? "Pool 1: 7 groups, 14 primers, amplicons " : "Pool 1: 6 groups, 12 primers, amplicons "),
              std::string::npos)
        << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PoolSearch, testing::Values(1, 2));

// 30 lone primers in three hidden classes: primers of different classes may
// bond, primers of one class never do, so the classes are a perfect split.
GroupMatrix planted_classes() {
  const int n = 30;
  std::vector<std::tuple<int, int, int32_t>> bonds;
  std::mt19937 rng(9);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (i % 3 != j % 3 && rng() % 3 == 0) bonds.emplace_back(i, j, static_cast<int32_t>(1 + rng() % 8));
  return matrix_of(std::vector<int32_t>(n, -1), std::vector<int32_t>(n, -1), bonds);
}

TEST(PoolSearchPredictable, TwoRunsGiveTheSamePoolsOnOneThread) {
  TestSigint guard;
  omp_set_num_threads(2);
  GroupMatrix m = planted_classes();
  SearchRun first = search(3, true, 0, m, 30);
  omp_set_num_threads(2);
  SearchRun second = search(3, true, 0, m, 30);
  omp_set_num_threads(2);
  ASSERT_EQ(first.pools.size(), 30u);
  EXPECT_EQ(first.pools, second.pools);
  // The same moves; only the rate of a run within a second is its own.
  const auto withoutRate = [](std::string err) {
    const size_t rate = err.rfind(" = "), end = err.rfind("/sec");
    if (rate != std::string::npos && end != std::string::npos && rate < end) err.replace(rate, end - rate, " = N");
    return err;
  };
  EXPECT_EQ(withoutRate(first.err), withoutRate(second.err));
  EXPECT_TRUE(first.err.starts_with(
      "NOT parallelising the pool trials, as you asked for predictability.\n"
      "OK, here goes... (press Control-C to stop)\n"))
      << first.err;
  for (int i = 0; i < 30; i++) {
    for (int j = i + 1; j < 30; j++) {
      if (first.pools[i] == first.pools[j]) {
        EXPECT_EQ(m.pairValue[pair_index(i, j, 30)], 0) << i << "," << j;
      }
    }
  }
}

// 40 lone primers with bonds everywhere in three pools: no certificate can
// prove a best, and the give-up limit is out of reach, so only the default
// stall ends the search; it says it stopped for a stall.
TEST(PoolSearchStall, TheDefaultStallEndsASearchThatCannotProveItsBest) {
  TestSigint guard;
  omp_set_num_threads(2);
  const int n = 40;
  std::mt19937 rng(41);
  std::vector<std::tuple<int, int, int32_t>> bonds;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) bonds.emplace_back(i, j, static_cast<int32_t>(1 + rng() % 9));
  GroupMatrix m = matrix_of(std::vector<int32_t>(n, -1), std::vector<int32_t>(n, -1), bonds);
  PrimerSet set = sized_set(n);
  PoolSearchOptions options;
  options.defaultStallSeconds = 0.2;
  options.giveUpMoves = INT32_MAX;
  options.showProgress = false;
  PoolSearchOutcome outcome;
  testing::internal::CaptureStderr();
  const std::vector<int32_t> pools = optimise_pools(3, 0, false, nullptr, 0, set, m, options, &outcome);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(pools.size(), static_cast<size_t>(n)) << err;
  EXPECT_FALSE(outcome.provenBest) << err;
  EXPECT_EQ(outcome.stopReason, StopReason::Stall) << err;
}

TEST(PoolSearchDeltaG, StatisticsInDeltaGForm) {
  TestSigint guard;
  omp_set_num_threads(1);
  DGTable dg{};
  GroupMatrix m = matrix_of({-1, 0, -1, 2}, {-1, -1, -1, -1}, {{0, 2, 15}});
  SearchRun r = search(2, false, 0, m, 4, &dg);
  omp_set_num_threads(2);
  ASSERT_EQ(r.pools.size(), 4u);
  EXPECT_NE(r.pools[0], r.pools[2]);
  EXPECT_NE(r.err.find("here goes... (press Control-C to stop)\n"
                       "Pairs of primer groups in one pool by the deltaG (kcal/mol) of their strongest bond (a pair of "
                       "groups counts once; every other pair of primers counts at 0):\n"
                       "0\t6\tPool sizes: 1|1 products\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
