// Pool statistics: the short and full histograms in score and deltaG form,
// overlaps, and the pool-sizes line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "pooling/pool_stats.hpp"
#include "scoring/pair_score.hpp"

using namespace pool_test;

namespace {

// "<prefix><level>\t<count>", built by appending (no temporary concatenations).
std::string level_line(const char *prefix, const std::string &level, long count) {
  std::string s = prefix;
  s += level;
  s += '\t';
  s += std::to_string(count);
  return s;
}

// Runs a printer on a memory stream (which the printer closes) and returns the text.
template <class F>
std::string on_stream(F print) {
  char *buf = nullptr;
  size_t size = 0;
  // open_memstream fills buf and size only when the stream is flushed or closed, so reading them
  // below relies on the printer having closed out; the buffer is malloc'd, hence std::free rather
  // than delete.
  FILE *out = open_memstream(&buf, &size);
  print(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

// The table holds the three cells (0,0), (0,1), (1,1) of two primers in one pool: the two self
// pairs land at level 0 and the pair at level 3. Levels 1 and 2 still get a line with count 0
// because the summary prints every level up to the highest filled one.
TEST(PoolSummary, ScoreLevelsUpToTheTopIncludingEmptyOnes) {
  PrimerSet set = sized_set(2);
  std::vector<int32_t> table = {0, 3, 0}, pools = {0, 0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(print_pool_summary(pools.data(), table.data(), set), 0);
  // The summary separates lines with newlines and leaves none after the last, unlike the per-pool
  // stats below.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0\t2\n1\t0\n2\t0\n3\t1");
}

TEST(PoolSummary, ScoreOverlapsCountedApart) {
  for (bool wide : {false, true}) {
    PrimerSet set = sized_set(3, wide);
    // With pools {0,1,0} only same-pool pairs are counted: (0,2) is the overlap, the three self
    // pairs land at level 0, and the cross-pool pairs of value 1 never show, so no level-1 line
    // appears.
    std::vector<int32_t> table = table_of(3, [](int i, int j) { return i == 0 && j == 2 ? OVERLAP_VALUE : 1; });
    std::vector<int32_t> pools = {0, 1, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_pool_summary(pools.data(), table.data(), set), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0\t3\nOverlaps\t1");
  }
}

TEST(PoolSummary, FullLengthBondIsAScoreNotAnOverlap) {
  // Two 64-base primers can pair along their whole length: score 64 in the
  // 64-bit width (128 in the 128-bit width) is still a bond level.
  for (bool wide : {false, true}) {
    const int top = wide ? 128 : 64;
    PrimerSet set = sized_set(2, wide);
    std::vector<int32_t> table = {0, top, 0}, pools = {0, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_pool_summary(pools.data(), table.data(), set), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The leading newline makes the match start a line, so "64\t1" inside a longer number such as
    // "164" cannot pass.
    EXPECT_NE(err.find(level_line("\n", std::to_string(top), 1)), std::string::npos);
    EXPECT_EQ(err.find("Overlaps"), std::string::npos);
  }
}

TEST(PoolSummary, NoTableScoresThePairsIncludingSelfDimers) {
  // CCGG pairs with itself fully; AAAA does not.
  PrimerSet set = primers_from_text(">p1\nCCGG\n>p2\nAAAA\n");
  std::vector<int32_t> pools = {0, 0};
  int self1 = pair_score(set.narrow.forward[0], set.narrow.reversed[0]);
  int cross = pair_score(set.narrow.forward[0], set.narrow.reversed[1]);
  int self2 = pair_score(set.narrow.forward[1], set.narrow.reversed[1]);
  ASSERT_EQ(self1, 4);
  std::vector<int> levels(5, 0);
  // Three unordered pairs, the two self pairs and the cross pair. Since self1 is 4, the highest
  // level, the expected text runs from level 0 through 4.
  levels[self1]++, levels[cross]++, levels[self2]++;
  std::string expected = level_line("", "0", levels[0]);
  for (int v = 1; v <= 4; v++) expected += level_line("\n", std::to_string(v), levels[v]);
  testing::internal::CaptureStderr();
  print_pool_summary(pools.data(), nullptr, set);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST(PoolStats, NoTableScoresWidePrimersToo) {
  // 70-base primers: the 128-bit width; p1 is its own reverse complement.
  std::string half = "ACGGTCATTGCAGTCCAGTATGCATCGATC";
  std::string rc;
  for (auto it = half.rbegin(); it != half.rend(); ++it)
    rc += *it == 'A' ? 'T' : *it == 'C' ? 'G' : *it == 'G' ? 'C' : 'A';
  // p1 is 5 + 30 + 30 + 5 = 70 bases, past 64, which puts the set in the 128-bit width. The 60
  // middle bases are p1's own reverse complement.
  PrimerSet set = primers_from_text(">p1\nAAAAA" + half + rc + "AAAAA\n>p2\n" + std::string(70, 'C') + "\n");
  ASSERT_TRUE(is_wide(set));
  std::vector<int32_t> pools = {0, 0};
  std::vector<int> levels(129, 0);
  levels[pair_score(set.wide.forward[0], set.wide.reversed[0])]++;
  levels[pair_score(set.wide.forward[0], set.wide.reversed[1])]++;
  levels[pair_score(set.wide.forward[1], set.wide.reversed[1])]++;
  ASSERT_EQ(pair_score(set.wide.forward[0], set.wide.reversed[0]), 50);  // 60 paired, 10 A facing A
  int top = 128;
  while (top > 0 && !levels[top]) top--;
  std::string expected = "Pool 1:\n";
  for (int v = 0; v <= top; v++) expected += level_line("", std::to_string(v), levels[v]) + "\n";
  EXPECT_EQ(on_stream([&](FILE *out) { print_pool_stats(pools.data(), nullptr, out, set); }), expected);
}

TEST(PoolSummary, DeltaGFromWeakestShownToStrongest) {
  PrimerSet set = sized_set(4);
  // Row 0 bonds with primers 1, 2 and 3 at buckets 15, 4 and 9, and every other pair is 0. The
  // output shows each bucket as minus half its value (4 → -2, 9 → -4.5, 15 → -7.5), ordered from
  // weakest to strongest, with empty buckets left out.
  std::vector<int32_t> table = table_of(4, [](int i, int j) { return i == 0 ? (j == 1 ? 15 : j == 2 ? 4 : 9) : 0; });
  std::vector<int32_t> pools = {0, 0, 0, 0};
  std::string text = on_stream([&](FILE *out) { EXPECT_EQ(print_pool_summary_dg(pools.data(), table.data(), out, set), 0); });
  // Bucket 0 holds the four diagonals and the pairs (1,2), (1,3), (2,3).
  EXPECT_EQ(text, "0\t7\n-2\t1\n-4.5\t1\n-7.5\t1");
}

TEST(PoolSummary, DeltaGShowsOnlyTheTwentyStrongestBuckets) {
  const int n = 26;  // primer 0 bonds with primer j at bucket 10*j, j = 1..25
  PrimerSet set = sized_set(n);
  std::vector<int32_t> table = table_of(n, [](int i, int j) { return i == 0 ? 10 * j : 0; });
  std::vector<int32_t> pools(n, 0);
  std::string text = on_stream([&](FILE *out) { print_pool_summary_dg(pools.data(), table.data(), out, set); });
  std::string expected;
  // The 25 buckets 10 to 250 and bucket 0 are all filled. Only the 20 strongest appear, j = 6..25
  // printed as -30 to -125, so bucket 0 and j = 1..5 are dropped.
  for (int j = 6; j <= 25; j++) expected += level_line(j > 6 ? "\n" : "", std::to_string(-5 * j), 1);
  EXPECT_EQ(text, expected);
}

TEST(PoolSummary, DeltaGOverlapLine) {
  PrimerSet set = sized_set(2);
  std::vector<int32_t> table = {0, OVERLAP_VALUE, 0}, pools = {0, 0};
  std::string text = on_stream([&](FILE *out) { EXPECT_EQ(print_pool_summary_dg(pools.data(), table.data(), out, set), 1); });
  EXPECT_EQ(text, "0\t2\nOverlaps\t1");
}

TEST(PoolStats, EveryPoolUpToTheLargestGetsAHeading) {
  PrimerSet set = sized_set(4);
  std::vector<int32_t> table = table_of(4, [](int i, int j) { return i == 0 && j == 3 ? 2 : i == 1 && j == 2 ? OVERLAP_VALUE : 1; });
  // Pool index 1 is empty, yet it still gets the heading "Pool 2:" because headings run up to the
  // largest pool used. Pool 1 holds primers 0 and 3 (bond 2), and pool 3 holds primers 1 and 2
  // (the overlap).
  std::vector<int32_t> pools = {0, 2, 2, 0};
  std::string score = on_stream([&](FILE *out) { print_pool_stats(pools.data(), table.data(), out, set); });
  EXPECT_EQ(score,
            "Pool 1:\n0\t2\n1\t0\n2\t1\n"
            "Pool 2:\n0\t0\n"
            "Pool 3:\n0\t2\nOverlaps\t1\n");
  std::string dg = on_stream([&](FILE *out) { print_pool_stats_dg(pools.data(), table.data(), out, set); });
  // The deltaG form prints nothing under an empty pool, where the score form printed "0\t0".
  // Bucket 2 shows as -1.
  EXPECT_EQ(dg,
            "Pool 1:\n0\t2\n-1\t1\n"
            "Pool 2:\n"
            "Pool 3:\n0\t2\nOverlaps\t1\n");
}

TEST(PoolStats, WideSetUsesTheWideHistogram) {
  PrimerSet set = sized_set(2, true);
  std::vector<int32_t> table = {0, 100, 0}, pools = {0, 0};
  std::string score = on_stream([&](FILE *out) { print_pool_stats(pools.data(), table.data(), out, set); });
  EXPECT_EQ(score.find("Overlaps"), std::string::npos);
  // In the wide histogram, 100 is an ordinary level. The same table read in the 64-bit width puts
  // the value on the Overlaps line instead.
  EXPECT_NE(score.find("\n100\t1\n"), std::string::npos);
  PrimerSet narrow = sized_set(2, false);
  score = on_stream([&](FILE *out) { print_pool_stats(pools.data(), table.data(), out, narrow); });
  EXPECT_EQ(score, "Pool 1:\n0\t2\nOverlaps\t1\n");
}

TEST(PoolSizes, FinalLineSortedProgressLineInPoolOrder) {
  // Groups: leaders 0, 2, 3, 4, 5, 6; primer 1 is a member of 0.
  std::vector<int32_t> leaders = {-1, 0, -1, -1, -1, -1, -1};
  std::vector<int32_t> pools = {0, 0, 1, 1, 1, 2, 0};
  // Counts are per group, so member 1 is not counted: pool 0 has groups 0 and 6 (2), pool 1 has 3,
  // and pool 2 has 1. The result comes back sorted from largest to smallest as {3,2,1}.
  std::vector<int32_t> sizes = count_pool_sizes(pools.data(), 7, 3, leaders.data());
  EXPECT_EQ(sizes, (std::vector<int32_t>{3, 2, 1}));
  testing::internal::CaptureStderr();
  print_pool_sizes(sizes.data(), 3);
  std::vector<int32_t> inOrder = {2, 3, 1};
  // print_pool_sizes keeps the order it is given; {2,3,1} is the per-pool order before sorting.
  print_pool_sizes(inOrder.data(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\tPool sizes: 3|2|1 products\n\tPool sizes: 2|3|1 products\n");
}

}  // namespace
