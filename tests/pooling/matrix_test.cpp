// The group interaction matrix: pair values with tags on, the fold onto the
// leaders, forced pools, and the marks for overlapping amplicons.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.hpp"
#include "pooling/group_matrix.hpp"
#include "primers/tags.hpp"
#include "scoring/pair_score.hpp"
#include "thermo/dg_model.hpp"
#include "thermo/dg_pool_table.hpp"

using namespace pool_test;

namespace {

// Two amplicons, A = {A-F, A-R} and B = {B-F, B-R}, with primers that bond.
std::string two_groups(int length) {
  // The fixed seed makes every call return the same panel, so tests that build twice from
  // two_groups(20) compare like with like.
  std::mt19937 rng(41);
  std::string a = random_bases(rng, length), b = random_bases(rng, length);
  // Reads a back to front and complements each base, giving A-F's reverse complement.
  std::string revcompA;
  for (auto it = a.rbegin(); it != a.rend(); ++it)
    revcompA += *it == 'A' ? 'T' : *it == 'C' ? 'G' : *it == 'G' ? 'C' : 'A';
  // B-R is A-F's reverse complement: a full-length bond across the groups.
  return fasta_of({{"A-F", a}, {"A-R", b}, {"B-F", random_bases(rng, length)}, {"B-R", revcompA}});
}

// Left at its defaults, this builds in score mode with no overlap data; the build's messages on
// standard error are captured and dropped.
GroupMatrix build(PrimerSet &set, const DGTable *table = nullptr, const uint8_t *overlaps = nullptr,
                  const int32_t *ampliconOf = nullptr, int numAmplicons = 0) {
  GroupMatrix m;
  AmpliconOverlaps genome;
  genome.numAmplicons = numAmplicons;
  // The overlap bytes are an amplicon-by-amplicon square read row by row, copied only when both
  // the bytes and a positive count are given, so a count of 0 or null bytes leaves no marks.
  if (overlaps && numAmplicons > 0)
    genome.ampliconOverlaps.assign(overlaps, overlaps + static_cast<size_t>(numAmplicons) * numAmplicons);
  // One amplicon index per primer, so the array must hold set.numPrimers entries.
  if (ampliconOf) genome.ampliconOf.assign(ampliconOf, ampliconOf + set.numPrimers);
  testing::internal::CaptureStderr();
  build_group_matrix(m, table, &genome, set);
  testing::internal::GetCapturedStderr();
  return m;
}

// Computes the expected leader value independently: the largest pair_score over every cross pair,
// with tags on, then taken off again. It starts at 0, so groups that never bond give 0.
int cross_max_score(PrimerSet &set, std::initializer_list<int> g1, std::initializer_list<int> g2) {
  apply_tags(set);
  int best = 0;
  with_width(set, [&](auto &arrays) {
    for (int i : g1)
      for (int j : g2) {
        // pair_score always takes the lower index's forward array and the higher index's reversed
        // array, whichever group each index is in.
        int lo = std::min(i, j), hi = std::max(i, j);
        best = std::max(best, pair_score(arrays.forward[lo], arrays.reversed[hi]));
      }
  });
  remove_tags(set);
  return best;
}

// Length 20 gives the narrow arrays and 80 the wide ones, since the width switches above 64 bases.
TEST(GroupMatrix, LeaderEntryHoldsTheWorstCrossScoreInBothWidths) {
  for (int length : {20, 80}) {
    PrimerSet set = primers_from_text(two_groups(length));
    ASSERT_EQ(is_wide(set), length > 64);
    GroupMatrix m = build(set);
    ASSERT_FALSE(m.pairValue.empty());
    const int n = 4;
    EXPECT_EQ(m.groupLeader, (std::vector<int32_t>{-1, 0, -1, 2}));
    EXPECT_EQ(m.poolsNeeded, 0);
    const int expected = cross_max_score(set, {0, 1}, {2, 3});
    EXPECT_EQ(expected, length);  // the planted full-length bond
    EXPECT_EQ(m.pairValue[pair_index(0, 2, n)], expected);
    // The fold zeroes every member entry, and here the diagonals are 0 as well.
    for (auto [i, j] : {std::pair{0, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 3}})
      EXPECT_EQ(m.pairValue[pair_index(i, j, n)], 0) << i << "," << j;
    // Freeing the matrix empties pairValue.
    free_group_matrix(m);
    EXPECT_TRUE(m.pairValue.empty());
  }
}

TEST(GroupMatrix, ScoresWithTagsOnAndLeavesTheSetUntagged) {
  // The tag on every F primer bonds with X-R only once it is on.
  std::string text = ">tagF\nGGGGGGGGGG\n>X-F\nATATATATAT\n>X-Q\nATATATATAT\n>Y-R\nCCCCCCCCCCTT\n>Y-S\nAAAAAAAAAA\n";
  PrimerSet set = primers_from_text(text);
  ASSERT_EQ(set.numPrimers, 4);
  // After the build, the forward bits are compared with this copy to show the tags were removed.
  const auto before = set.narrow.forward[0].gtBits;
  GroupMatrix m = build(set);
  EXPECT_EQ(set.narrow.forward[0].gtBits, before);
  EXPECT_EQ(m.pairValue[pair_index(0, 2, 4)], cross_max_score(set, {0, 1}, {2, 3}));
  EXPECT_GE(m.pairValue[pair_index(0, 2, 4)], 10);
}

TEST(GroupMatrix, OverlappingAmpliconsMarkTheLeaderEntry) {
  PrimerSet set = primers_from_text(two_groups(20));
  // Amplicons 0 and 1 overlap each other. Primers 0 and 1 belong to amplicon 0 and primers 2 and 3
  // to amplicon 1, so the leader entry (0,2) holds the mark instead of the bond score of 20.
  const uint8_t overlaps[] = {0, 1, 1, 0};
  const int32_t ampliconOf[] = {0, 0, 1, 1};
  GroupMatrix m = build(set, nullptr, overlaps, ampliconOf, 2);
  EXPECT_EQ(m.pairValue[pair_index(0, 2, 4)], OVERLAP_VALUE);
  for (auto [i, j] : {std::pair{0, 3}, {1, 2}, {1, 3}, {0, 1}, {2, 3}}) EXPECT_EQ(m.pairValue[pair_index(i, j, 4)], 0);
}

TEST(GroupMatrix, OverlapInsideOneGroupMarksThePrimerPairs) {
  // P1 and P2 are linked by their names; each belongs to its own amplicon.
  PrimerSet set = primers_from_text(fasta_of({{"P1", "ACGTTGCAAC"}, {"P2", "TTGACCAGTA"}, {"Zed", "GATTACAGAT"}}));
  const uint8_t overlaps[] = {0, 1, 1, 0};
  // Zed has no amplicon (-1).
  const int32_t ampliconOf[] = {0, 1, -1};
  GroupMatrix m = build(set, nullptr, overlaps, ampliconOf, 2);
  // P1 and P2 are the same length and match except for their last character, which links them into
  // one group led by 0.
  EXPECT_EQ(m.groupLeader, (std::vector<int32_t>{-1, 0, -1}));
  EXPECT_EQ(m.pairValue[pair_index(0, 1, 3)], OVERLAP_VALUE);
  EXPECT_NE(m.pairValue[pair_index(0, 2, 3)], OVERLAP_VALUE);  // no amplicon: never marked
}

TEST(GroupMatrix, NoGenomeDataNoMarks) {
  PrimerSet set = primers_from_text(two_groups(20));
  const uint8_t overlaps[] = {0, 1, 1, 0};
  const int32_t ampliconOf[] = {0, 0, 1, 1};
  // Each build lacks either the count or the bytes, so (0,2) keeps the plain score: 20, the
  // full-length bond at length 20.
  GroupMatrix withoutCount = build(set, nullptr, overlaps, ampliconOf, 0);
  GroupMatrix withoutBytes = build(set, nullptr, nullptr, ampliconOf, 2);
  EXPECT_EQ(withoutCount.pairValue[pair_index(0, 2, 4)], 20);
  EXPECT_EQ(withoutBytes.pairValue[pair_index(0, 2, 4)], 20);
}

TEST(GroupMatrix, PoolsNeededFollowsTheLargestPrefix) {
  PrimerSet set =
      primers_from_text(fasta_of({{"@3:X-F", "ACGTTGCAAC"}, {"@3:X-R", "TTGACCAGTA"}, {"@1:Y", "GATTACAGAT"}}));
  // @3 gives fixed pool 2 and @1 gives 0. poolsNeeded is the largest fixed pool plus one, which is
  // 3.
  GroupMatrix m = build(set);
  EXPECT_EQ(m.poolsNeeded, 3);
  EXPECT_EQ(m.fixedPool, (std::vector<int32_t>{2, 2, 0}));
}

// In deltaG mode the matrix holds dg_pool_table's bucket values, folded onto the leaders by taking
// the largest across the two groups.
TEST(GroupMatrix, DeltaGModeFoldsTheBucketTable) {
  PrimerSet set = primers_from_text(two_groups(20));
  std::unique_ptr<DGTable> dg = build_dg_table(DGParams{});
  ASSERT_TRUE(dg);
  testing::internal::CaptureStderr();
  std::vector<int32_t> buckets = dg_pool_table(*dg, set);
  testing::internal::GetCapturedStderr();
  GroupMatrix m = build(set, dg.get());
  int worst = 0;
  for (int i : {0, 1})
    for (int j : {2, 3}) worst = std::max(worst, buckets[pair_index(i, j, 4)]);
  // The value must be above 14, which shows the planted full-length bond reaches the buckets.
  EXPECT_GT(worst, 14);
  EXPECT_EQ(m.pairValue[pair_index(0, 2, 4)], worst);
  // (1,3) is a member entry, which the fold sets to 0.
  EXPECT_EQ(m.pairValue[pair_index(1, 3, 4)], 0);
}

}  // namespace
