// The whole-set score reports: histogram lines, the full-width score, the
// bond listing's order, threshold and pool filter, the unsorted fallback, and
// the same output at one and two threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "primers/primer_file.hpp"
#include "primers/tags.hpp"
#include "scoring/bond_display.hpp"
#include "scoring/pair_score.hpp"
#include "scoring/score_reports.hpp"

namespace {

using ambrel_test::capture;
using ambrel_test::primers_from_text;

std::string counts(const PrimerSet &set) {
  return capture([&](FILE *out) { print_score_counts(out, set); }, true);
}

std::string bonds(const PrimerSet &set, int threshold, const int32_t *pools = nullptr) {
  return capture([&](FILE *out) { print_bonds(out, threshold, pools, set); }, true);
}

// The listing as its blocks' first lines ("a versus b"), in order.
std::vector<std::string> listed_pairs(const std::string &listing) {
  std::vector<std::string> pairs;
  size_t at = 0;
  while ((at = listing.find(" versus ", at)) != std::string::npos) {
    size_t start = listing.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    pairs.push_back(listing.substr(start, listing.find('\n', at) - start));
    at = listing.find('\n', at);
  }
  return pairs;
}

std::string random_fasta(unsigned seed, int count, int minLen, int maxLen, double degenerateRate) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(minLen, maxLen), base(0, 3), code(0, 14);
  std::bernoulli_distribution degenerate(degenerateRate);
  std::string fasta;
  for (int p = 0; p < count; ++p) {
    fasta += ">p" + std::to_string(p) + "\n";
    for (int b = len(rng); b > 0; --b) fasta += degenerate(rng) ? iupacByCode[code(rng)] : "ACGT"[base(rng)];
    fasta += "\n";
  }
  return fasta;
}

TEST(ScoreCounts, EmptySetHasTheSingleZeroLine) {
  PrimerSet set;
  EXPECT_EQ(counts(set), "0\t0\n");
  EXPECT_EQ(bonds(set, 0), "");
}

TEST(ScoreCounts, LinesRunFromZeroToTheHighestScore) {
  EXPECT_EQ(counts(primers_from_text(">a\nAT\n")), "0\t0\n1\t0\n2\t1\n");
  // AAAA and TTTT: self pairs score 0, the cross pair 4.
  EXPECT_EQ(counts(primers_from_text(">a\nAAAA\n>t\nTTTT\n")), "0\t2\n1\t0\n2\t0\n3\t0\n4\t1\n");
}

TEST(ScoreCounts, EveryUnorderedPairAndSelfPairCountedOnce) {
  const std::string fasta = random_fasta(5, 40, 15, 30, 0.05);
  PrimerSet set = primers_from_text(fasta);
  std::vector<unsigned long long> expected(65);
  for (int i = 0; i < 40; ++i)
    for (int j = i; j < 40; ++j) ++expected[pair_score(set.narrow.forward[i], set.narrow.reversed[j])];
  std::string want;
  int highest = 64;
  while (highest > 0 && !expected[highest]) --highest;
  for (int s = 0; s <= highest; ++s) want += std::to_string(s) + "\t" + std::to_string(expected[s]) + "\n";
  EXPECT_EQ(counts(set), want);
}

TEST(ScoreCounts, FullWidthScoreHasALineOfItsOwn) {
  for (int width : {64, 128}) {
    PrimerSet set = primers_from_text(">a\n" + std::string(width, 'A') + "\n>t\n" + std::string(width, 'T') + "\n");
    ASSERT_EQ(is_wide(set), width == 128);
    std::string want = "0\t2\n";
    for (int s = 1; s < width; ++s) want += std::to_string(s) + "\t0\n";
    want += std::to_string(width) + "\t1\n";
    EXPECT_EQ(counts(set), want) << width;
  }
}

TEST(ScoreCounts, TagsAppliedByTheCallerAreScored) {
  // The tag adds TTTT to the 5' end of the F primer, which pairs with AAAA.
  PrimerSet set = primers_from_text(">tagF\nTTTT\n>xF\nCCCC\n>y\nAAAA\n");
  EXPECT_EQ(counts(set), "0\t3\n");
  apply_tags(set);
  EXPECT_EQ(counts(set), "0\t2\n1\t0\n2\t0\n3\t0\n4\t1\n");
  remove_tags(set);
}

TEST(PrintBonds, StrongestFirstThenByFirstAndSecondPrimer) {
  // Random primers, the expected listing built pair by pair from pair_score.
  PrimerSet set = primers_from_text(random_fasta(9, 12, 6, 20, 0.1));
  std::string listing = bonds(set, 0);
  std::vector<ScoreBond> expected;
  for (int i = 0; i < 12; ++i)
    for (int j = i; j < 12; ++j) expected.push_back({pair_score(set.narrow.forward[i], set.narrow.reversed[j]), i, j});
  std::sort(expected.begin(), expected.end(), score_bond_order);
  std::string want;
  for (const ScoreBond &b : expected)
    want += capture([&](FILE *out) {
      print_bond(out, set.names[b.i], set.names[b.j], b.score, set.narrow.forward[b.i], set.narrow.reversed[b.j]);
    });
  EXPECT_EQ(listing, want);
  EXPECT_EQ(listed_pairs(listing).size(), 78u);  // every pair with threshold 0
}

TEST(PrintBonds, EqualScoresKeepPrimerOrder) {
  // x.y and y.z score 3, every other pair 0: (0,1) is listed before (1,2).
  PrimerSet set = primers_from_text(">x\nAAAAA\n>y\nTTT\n>z\nAAA\n");
  EXPECT_EQ(listed_pairs(bonds(set, 1)), (std::vector<std::string>{"x versus y", "y versus z"}));
}

TEST(PrintBonds, ThresholdIsAtOrAbove) {
  PrimerSet set = primers_from_text(">x\nAAAAA\n>y\nTTT\n>z\nCCCC\n");
  EXPECT_EQ(listed_pairs(bonds(set, 3)), std::vector<std::string>{"x versus y"});
  EXPECT_EQ(bonds(set, 4), "");
  EXPECT_EQ(listed_pairs(bonds(set, -5)).size(), 6u);
}

TEST(PrintBonds, PoolsKeepPairsWithinAPool) {
  PrimerSet set = primers_from_text(">x\nAATT\n>y\nTTT\n>z\nAAA\n");
  const int32_t pools[] = {0, 1, 0};
  // x.x 4, x.z 2, y.y 0 and z.z 0 share a pool; y.z (3) and x.y (2) do not.
  EXPECT_EQ(listed_pairs(bonds(set, 0, pools)),
            (std::vector<std::string>{"x versus x", "x versus z", "y versus y", "z versus z"}));
  EXPECT_EQ(listed_pairs(bonds(set, 1, pools)), (std::vector<std::string>{"x versus x", "x versus z"}));
}

TEST(PrintBonds, WithoutRoomToSortPairsComeInPrimerOrder) {
  PrimerSet set = primers_from_text(">x\nAT\n>y\nTTT\n>z\nAAA\n");
  // Scores: x.x 2, x.y 1, x.z 1, y.y 0, y.z 3, z.z 0.
  const std::vector<std::string> sorted{"y versus z", "x versus x", "x versus y", "x versus z"};
  const std::vector<std::string> unsorted{"x versus x", "x versus y", "x versus z", "y versus z"};
  EXPECT_EQ(listed_pairs(bonds(set, 1)), sorted);
  for (size_t held : {0, 1, 3}) {
    std::string listing =
        capture([&](FILE *out) { print_bonds_capped(out, 1, nullptr, set, held); }, true);
    EXPECT_EQ(listed_pairs(listing), unsorted) << held;
  }
  EXPECT_EQ(capture([&](FILE *out) { print_bonds_capped(out, 1, nullptr, set, 4); }, true), bonds(set, 1));
}

TEST(ScoreReports, WideSetListsLikeTheNarrowOne) {
  // The same primers in a set made wide by a long primer kept apart in a pool
  // of its own (it scores 0 with itself, below the threshold).
  const std::string fasta = random_fasta(21, 15, 10, 30, 0.05);
  PrimerSet narrow = primers_from_text(fasta);
  PrimerSet wide = primers_from_text(fasta + ">long\n" + std::string(100, 'C') + "\n");
  ASSERT_TRUE(is_wide(wide));
  std::vector<int32_t> pools(16, 0);
  pools[15] = 1;
  const std::string listing = bonds(narrow, 1);
  EXPECT_FALSE(listing.empty());
  EXPECT_EQ(bonds(wide, 1, pools.data()), listing);
}

TEST(ScoreReports, SameOutputAtOneAndTwoThreads) {
  PrimerSet set = primers_from_text(random_fasta(33, 300, 18, 28, 0.02));
  const int32_t *noPools = nullptr;
  std::vector<int32_t> pools(300);
  for (int i = 0; i < 300; ++i) pools[i] = i % 3;
  std::string out[2][3];
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(t + 1);
    out[t][0] = counts(set);
    out[t][1] = bonds(set, 6, noPools);
    out[t][2] = bonds(set, 5, pools.data());
  }
  omp_set_num_threads(omp_get_num_procs());
  for (int r = 0; r < 3; ++r) EXPECT_EQ(out[0][r], out[1][r]) << r;
  EXPECT_FALSE(out[0][1].empty());
}

}  // namespace
